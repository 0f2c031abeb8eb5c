#pragma once
#include <string>

#include "stage/base/Types.h"

namespace stage {
class Node;
}

namespace usagi {

/// The two independent sets of icon views: the centre icons of the ad window and the top-right icon.
enum class IconSet { Center, Top };

/// What sits behind NendIconModule: the ad network's kit on a device, nothing on the desktop (where the
/// module's own state is all there is). Each call is one that the module has already accepted.
class IconAdBackend {
public:
    virtual ~IconAdBackend() = default;

    /// A new loader for `set`, replacing the previous one and its views. The key is needed to fetch
    /// icons; a back end must not log or keep it anywhere it could be read back.
    virtual void createLoader(IconSet set, const std::string& apiKey, const std::string& spotId) = 0;
    /// One more view of `set` at `position` (design points).
    virtual void createView(IconSet set, stage::Vec2 position) = 0;
    /// Starts fetching the icons of `set`.
    virtual void load(IconSet set) = 0;
    /// Shows or hides the views of `set`.
    virtual void setShown(IconSet set, bool shown) = 0;
    /// Pauses or resumes the icon rotation of `set`.
    virtual void setPaused(IconSet set, bool paused) = 0;
    /// Shows the views of `set` at `scale`, a view made at p at offset + scale × p (a window fitted to
    /// a narrow screen). A new loader places them as made again.
    virtual void setPlacement(IconSet set, float scale, stage::Vec2 offset) {
        (void)set, (void)scale, (void)offset;
    }
    /// Where a back end that draws the views of `set` itself puts them: among the children of
    /// `parent` at z-order `z`, so that what the game draws above that (a window's dim) covers them
    /// as it covers the rest of the scene; over the whole scene again with a null parent. Views the
    /// system floats over the game (a device's own ad views) stay where they are.
    virtual void setLayer(IconSet set, stage::Node* parent, int z) { (void)set, (void)parent, (void)z; }
};

} // namespace usagi
