/*
 * Sizes a new scene to the window size the Director reports at that moment.
 */
#include "stage/Scene.h"

#include "stage/Director.h"

namespace stage {

RefPtr<Scene> Scene::create() {
    return createNode<Scene>();
}

bool Scene::init() {
    setIgnoreAnchorPointForPosition(true);
    setContentSize(Director::getInstance()->getWinSize());
    return true;
}

} // namespace stage
