#pragma once
// What the parts of the game scene (Game*.cpp) share besides the look of every screen: the pat hands'
// grey, the ad window's period, and the tutorial state at which the meadow is the player's own.
#include "WindowStyle.h"

namespace gamestyle {

using namespace windowstyle;

/// The pat hands that are used up.
inline constexpr stage::Color3B kHandOff{100, 100, 100};
/// Points between two buttons of the top row, or a button and the affection label, that a narrow
/// screen has pushed together.
inline constexpr float kTopRowGap = 8;
/// The sound button's width and height; the recommendation button's size (its picture's) and the
/// scale its picture is drawn at inside it.
inline constexpr float kSoundButtonSize = 80;
inline constexpr float kRecommendItemSize = 110;
inline constexpr float kRecommendScale = 0.9f;
/// How far below the visible top the second row of buttons begins: clear of the affection bar.
inline constexpr float kSecondRowDrop = 90;
/// Points at least between the last line of a message and the top of its button.
inline constexpr float kTextButtonGap = 12;
/// Seconds between two ad windows.
inline constexpr float kAdPeriod = 600;
/// The tutorial state from which the tutorial is over.
inline constexpr int kTutorialDone = 9;

} // namespace gamestyle
