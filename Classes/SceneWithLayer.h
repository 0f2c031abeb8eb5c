#pragma once
#include "stage/scene/Scene.h"

/// A new scene whose only child is a new layer of class L (made by L::create()); the scene stays
/// empty when the layer's set-up fails.
template <class L> stage::RefPtr<stage::Scene> sceneWithLayer() {
    auto scene = stage::Scene::create();
    if (auto layer = L::create()) {
        scene->addChild(layer);
    }
    return scene;
}
