#pragma once
#include "stage/events/Touch.h"
#include "stage/scene/Layer.h"
#include "stage/scene/Scene.h"
#include "stage/scene/Sprite.h"
#include "stage/ui/Menu.h"

namespace storypictures {
class StoryScroll;
}

/// The ending story: two pictures that dissolve into each other, a dimming veil and a long text
/// that scrolls up for 30 s, with a skip button; then the meadow of the new round. Every other tap
/// is taken and does nothing.
class Ending2 : public stage::Layer {
public:
    static stage::RefPtr<stage::Scene> createScene();
    static stage::RefPtr<Ending2> create();
    bool init() override;
    bool onTouchBegan(stage::Touch* touch);
    void onTouchEnded(stage::Touch* touch);
    /// Starts the music and the story.
    void load();
    /// The meadow, shrinking and growing in 0.5 s.
    void next();

    Ending2() = default;

private:
    /// Lays the story out again on the visible area as it now is, where it has got to.
    void layout();

    stage::Sprite* before_ = nullptr;
    stage::Sprite* after_ = nullptr;
    stage::Menu* skip_ = nullptr;
    storypictures::StoryScroll* scroll_ = nullptr;
};
