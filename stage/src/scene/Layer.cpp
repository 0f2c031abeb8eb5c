/*
 * Makes a window-sized node whose position is taken without regard to its anchor point.
 */
#include "stage/scene/Layer.h"

#include "stage/scene/Director.h"

namespace stage {

RefPtr<Layer> Layer::create() {
    return createNode<Layer>();
}

bool Layer::init() {
    setIgnoreAnchorPointForPosition(true);
    setContentSize(Director::getInstance()->getWinSize());
    return true;
}

} // namespace stage
