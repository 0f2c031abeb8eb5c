#pragma once
#include <functional>

#include "stage/ui/Menu.h"

/// The "SKIP" button of the story scenes: white text with a black outline in its own menu at the
/// bottom right, calling `onSkip`.
stage::RefPtr<stage::Menu> makeSkipButton(std::function<void()> onSkip);
/// Puts the button's menu at the bottom right of the visible area as it is now.
void placeSkipButton(stage::Menu& menu);
/// The button's item in its menu, null without one.
const stage::Node* skipItemOf(const stage::Menu* menu);
