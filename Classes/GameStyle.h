#pragma once
// What the parts of the game scene (Game*.cpp) share besides the look of every screen: the pat hands'
// grey, the ad window's period, and the tutorial state at which the meadow is the player's own.
#include "WindowStyle.h"

namespace gamestyle {

using namespace windowstyle;

/// The pat hands that are used up.
inline constexpr stage::Color3B kHandOff{100, 100, 100};
/// Seconds between two ad windows.
inline constexpr float kAdPeriod = 600;
/// The tutorial state from which the tutorial is over.
inline constexpr int kTutorialDone = 9;

} // namespace gamestyle
