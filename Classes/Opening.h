#pragma once
#include "stage/scene/Layer.h"
#include "stage/scene/Scene.h"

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
};
