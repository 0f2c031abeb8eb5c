#pragma once
#include <functional>

#include "stage/ui/Menu.h"

/// The "SKIP" button of the story scenes: white text with a black outline in its own menu at the
/// bottom right, calling `onSkip`.
stage::RefPtr<stage::Menu> makeSkipButton(std::function<void()> onSkip);
