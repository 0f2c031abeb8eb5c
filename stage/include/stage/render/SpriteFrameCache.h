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
    /// The frame called `name`; null, with one log line, when no loaded sheet has it.
    RefPtr<SpriteFrame> getSpriteFrameByName(const std::string& name) const;
    /// The frame called `name`, or null without logging (for callers that try several names).
    RefPtr<SpriteFrame> findSpriteFrame(const std::string& name) const;
    /// Adds or replaces one frame by hand.
    void addSpriteFrame(RefPtr<SpriteFrame> frame, const std::string& name);
    /// Forgets one frame.
    void removeSpriteFrameByName(const std::string& name);
    /// Forgets the frames of one sheet (those not replaced since by another sheet) and the sheet.
    void removeSpriteFramesFromFile(const std::string& plist);
    /// Forgets every frame and every sheet.
    void removeSpriteFrames();
    /// Number of frames held.
    std::size_t frameCount() const { return frames_.size(); }

private:
    std::map<std::string, RefPtr<SpriteFrame>> frames_;
    // Full path of each loaded sheet to the frames it added, and the names callers used for it, so
    // the repeat load the game does on every character it makes is one map lookup.
    std::map<std::string, std::vector<std::pair<std::string, RefPtr<SpriteFrame>>>> sheets_;
    std::map<std::string, std::string> sheetNames_;
    TextureCache& textures_;
};

} // namespace stage
