#pragma once
#include "stage/scene/Layer.h"
#include "stage/scene/Scene.h"

/// The completion screen after a round: a picture over the meadow background, one button to watch
/// the ending story and one to go straight back to the meadow.
class Ending : public stage::Layer {
public:
    static stage::RefPtr<stage::Scene> createScene();
    static stage::RefPtr<Ending> create();
    bool init() override;
    /// Builds the screen.
    void load();
    /// The story button: the ending story at once.
    void next();
    /// The back button: the meadow, shrinking and growing in 0.5 s.
    void back();

    Ending() = default;
};
