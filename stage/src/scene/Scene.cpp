/*
 * Makes a window-sized node, with its anchor point ignored when it is positioned.
 */
#include "stage/scene/Scene.h"

#include "stage/scene/Director.h"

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
