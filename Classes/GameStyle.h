#pragma once
// What the parts of the game scene (Game*.cpp) share: the look of its texts and buttons, and the
// tutorial state at which the meadow is the player's own.
#include <string>

#include "stage/base/Types.h"
#include "stage/ui/MenuItemSprite.h"
#include "stage/ui/Scale9Sprite.h"

namespace gamestyle {

inline constexpr const char* kFont = "fonts/m_setofont.ttf";
/// The pat hands that are used up.
inline constexpr stage::Color3B kHandOff{100, 100, 100};
/// The brown of the texts in windows.
inline constexpr stage::Color4B kWindowText{88, 61, 27, 255};
/// Seconds between two ad windows.
inline constexpr float kAdPeriod = 600;
/// The tutorial state from which the tutorial is over.
inline constexpr int kTutorialDone = 9;

/// A button whose normal and pressed pictures are the same sheet frame.
stage::RefPtr<stage::MenuItemSprite> frameButton(const std::string& frame,
                                                 stage::MenuItem::Callback callback);

/// The framed card every window of the game is drawn on, `size` points large, centred on `position`;
/// null when its picture is missing.
stage::RefPtr<stage::Scale9Sprite> windowFrame(stage::Size size, stage::Vec2 position);

/// Adds to `parent` a frameButton() in a menu of its own at `position`; the button, or null when
/// its picture is missing.
stage::MenuItemSprite* addFrameButton(stage::Node* parent, const std::string& frame, stage::Vec2 position,
                                      stage::MenuItem::Callback callback);

} // namespace gamestyle
