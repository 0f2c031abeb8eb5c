#pragma once
// The scenes the game goes between. A scene names where it goes next through these, never through the
// class that is there, so that no scene includes another; each is defined beside its own scene.
#include "stage/scene/Scene.h"

namespace route {

stage::RefPtr<stage::Scene> splash();
stage::RefPtr<stage::Scene> opening();
/// The meadow.
stage::RefPtr<stage::Scene> game();
/// The completion screen after a round.
stage::RefPtr<stage::Scene> ending();
/// The scrolling ending story.
stage::RefPtr<stage::Scene> endingStory();

} // namespace route
