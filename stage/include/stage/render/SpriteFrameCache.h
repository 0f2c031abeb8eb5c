#pragma once
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "stage/base/Ref.h"
#include "stage/base/Value.h"
#include "stage/render/SpriteFrame.h"
#include "stage/render/TextureCache.h"

namespace stage {

/// Sprite frames by name, filled from sprite sheets: property lists in the common sheet layout, a
/// `frames` dictionary (frame rectangles as "{{x,y},{w,h}}", `offset`, `rotated`, `sourceSize`;
/// also the older keys of formats 0 and 1 and the `textureRect` keys of format 3) and a `metadata`
/// dictionary naming the texture.
class SpriteFrameCache {
public:
    /// The engine's cache, loading textures through TextureCache::getInstance(); sprites find
    /// their frames here unless a test hooks them.
    static SpriteFrameCache& getInstance();

    /// A cache that loads its textures through `textures`.
    explicit SpriteFrameCache(TextureCache& textures);
    SpriteFrameCache(const SpriteFrameCache&) = delete;
    SpriteFrameCache& operator=(const SpriteFrameCache&) = delete;

    /// Loads every frame of the sheet `plist` (resource name or absolute path). The texture is
    /// `textureName` when given (looked for beside the sheet first, then in the search paths),
    /// otherwise the one the sheet's metadata names. A sheet that is already loaded returns true at
    /// once and leaves its frames exactly as they are. False, with a log line, when the sheet or its
    /// texture cannot be read; then no frame is added and a later call tries again.
    bool addSpriteFramesWithFile(const std::string& plist, const std::string& textureName = {});
    /// True when `plist` has been loaded and not removed since.
    bool isSheetLoaded(const std::string& plist) const;
    /// The frame called `name`; null, with one log line, when no loaded sheet has it. A frame of a
    /// sheet let go as unused is read again with its sheet.
    RefPtr<SpriteFrame> getSpriteFrameByName(const std::string& name);
    /// The frame called `name`, or null without logging (for callers that try several names).
    RefPtr<SpriteFrame> findSpriteFrame(const std::string& name);
    /// Adds or replaces one frame by hand.
    void addSpriteFrame(RefPtr<SpriteFrame> frame, const std::string& name);
    /// Forgets one frame.
    void removeSpriteFrameByName(const std::string& name);
    /// Forgets the frames of one sheet (those not replaced since by another sheet) and the sheet.
    void removeSpriteFramesFromFile(const std::string& plist);
    /// Forgets every frame and every sheet.
    void removeSpriteFrames();
    /// Lets go of every sheet none of whose frames is held outside this cache (by a sprite, an
    /// animation), so that its texture can go too. Its frames are not lost: asking for one by name
    /// reads the sheet again, as a new addSpriteFramesWithFile() of it does. Frames added by hand
    /// stay. Returns the number of sheets let go; the director calls it whenever a scene has left.
    std::size_t removeUnusedSpriteFrames();
    /// Number of frames held.
    std::size_t frameCount() const { return frames_.size(); }

private:
    struct Sheet {
        std::vector<std::pair<std::string, RefPtr<SpriteFrame>>> frames; // each name it added
        std::string plist, textureName; // as the first caller gave them, to read it again
    };
    std::map<std::string, RefPtr<SpriteFrame>> frames_;
    // Full path of each loaded sheet to what it added, and the names callers used for it, so the
    // repeat load the game does on every character it makes is one map lookup.
    std::map<std::string, Sheet> sheets_;
    std::map<std::string, std::string> sheetNames_;
    // Sheets let go as unused, by full path, and the frame names each would answer.
    std::map<std::string, Sheet> released_;
    std::map<std::string, std::string> releasedFrames_;
    void forgetReleased(const std::string& full);
    TextureCache& textures_;
};

} // namespace stage
