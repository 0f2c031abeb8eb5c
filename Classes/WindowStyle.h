#pragma once
// The look every screen of the game shares: its font, the framed card that windows are drawn on, the
// buttons made of one sheet frame, and the way a window pops up.
#include <functional>
#include <string>

#include "stage/base/Types.h"
#include "stage/scene/Action.h"
#include "stage/scene/Node.h"
#include "stage/ui/MenuItemSprite.h"
#include "stage/ui/Scale9Sprite.h"

namespace windowstyle {

inline constexpr const char* kFont = "fonts/m_setofont.ttf";
/// The brown of the texts in windows.
inline constexpr stage::Color4B kWindowText{88, 61, 27, 255};

/// A button whose normal and pressed pictures are the same sheet frame.
stage::RefPtr<stage::MenuItemSprite> frameButton(const std::string& frame,
                                                 stage::MenuItem::Callback callback);

/// The framed card every window of the game is drawn on, `size` points large, centred on `position`;
/// null when its picture is missing.
stage::RefPtr<stage::Scale9Sprite> windowFrame(stage::Size size, stage::Vec2 position);

/// `position` moved inwards just enough that a button of `size` placed there by its `anchor` point
/// lies wholly on the visible screen, `kReachMargin` points inside its edge; unchanged where it
/// already does. Windows
/// are laid out for the common phone shapes: on a narrower one (a phone of 9:19.5, a 4:9 window) the
/// buttons at their corners would otherwise sit past the edge, out of a finger's reach.
stage::Vec2 withinReach(stage::Vec2 position, stage::Size size, stage::Vec2 anchor = {0.5f, 0.5f});
inline constexpr float kReachMargin = 6;

/// Adds to `parent` a frameButton() in a menu of its own at `position`; the button, or null when its
/// picture is missing. A window keeps its buttons where it has them and is fitted as a whole.
stage::MenuItemSprite* addFrameButton(stage::Node* parent, const std::string& frame, stage::Vec2 position,
                                      stage::MenuItem::Callback callback);

/// The box in its parent's space, in design points, around everything `node` and its visible children draw
/// (pictures, texts, nine-slice frames); containers themselves count for nothing. Empty (zero
/// size) when nothing is drawn.
stage::Rect drawnBox(const stage::Node& node);

/// The least touch area of every button, in design points: 44 CSS pixels on a phone of 360 × 740,
/// the smallest the game lays out for (0.72 pixels a point), and more on every larger screen.
inline constexpr float kMinimumTouch = 61;

/// Points kept between a window and the edge of the safe area.
inline constexpr float kWindowMargin = 6;

/// Fits `window`, a layer laid out at its design size around the visible centre, into the safe area
/// with kWindowMargin: scaled as a whole about that centre where it is too large, and moved where
/// it still sticks out on one side. A window that fits stays exactly as it is. Returns the scale;
/// the window is left at it (a pop-up grows to it).
float fitWindow(stage::Node& window);
/// fitWindow() into `area` (design points) instead of the safe area; an empty area means the safe area.
float fitWindow(stage::Node& window, stage::Rect area);

/// The pop-up of a window: from nothing, after a second `dim` (the overlay under it) and a 0.2 s
/// growth to the scale it has when this is called (its fitted size), then `afterwards` if given.
void popUp(stage::Node* window, std::function<void()> dim,
           stage::RefPtr<stage::FiniteTimeAction> afterwards = nullptr);

} // namespace windowstyle
