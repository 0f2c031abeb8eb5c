#pragma once
#include "stage/scene/Layer.h"
#include "stage/scene/Scene.h"

/// The first scene: the splash picture for 1.5 s, then the opening story on the very first start,
/// else the meadow.
class Splash : public stage::Layer {
public:
    static stage::RefPtr<stage::Scene> createScene();
    static stage::RefPtr<Splash> create();
    bool init() override;
    /// Chooses the next scene and fades into it.
    void gameStart(float dt);

    Splash() = default;

private:
    /// The files the next scene needs: the opening's on the very first start, else the meadow's.
    static const char* nextGroup();
};
