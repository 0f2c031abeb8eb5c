/*
 * Gives each new layer the Director's window size and lets its position ignore the anchor point.
 */
#include "stage/Layer.h"

#include "stage/Director.h"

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
