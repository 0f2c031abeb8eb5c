#pragma once
// The platform's back key on the screens without a meadow: there it means what the screen's own way
// out means (SKIP on a story, the way back on the completion screen).
#include <functional>

#include "stage/scene/Node.h"

/// Calls `onBack` when the back key is released while `owner` is on the stage.
void onBackKey(stage::Node* owner, std::function<void()> onBack);
