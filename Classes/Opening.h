#pragma once
#include "stage/scene/Layer.h"
#include "stage/scene/Scene.h"
#include "stage/scene/Sprite.h"
#include "stage/ui/Menu.h"

namespace storypictures {
class StoryScroll;
}

/// The opening story of the first start: a picture, a dimming veil and a long text that scrolls up
/// for 30 s, with a skip button; then the meadow.
class Opening : public stage::Layer {
public:
    static stage::RefPtr<stage::Scene> createScene();
    static stage::RefPtr<Opening> create();
    bool init() override;
    /// Starts the music, the dimming and the scrolling text.
    void load();
    /// Fades into the meadow.
    void next();

    Opening() = default;

private:
    /// Lays the story out again on the visible area as it now is, where it has got to.
    void layout();

    stage::Sprite* background_ = nullptr;
    stage::Menu* skip_ = nullptr;
    storypictures::StoryScroll* scroll_ = nullptr;
};
