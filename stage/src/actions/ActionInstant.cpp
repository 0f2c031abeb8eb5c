/*
 * Actions that do their whole work in one update and ignore the progress passed to it. Those that
 * act on a node do nothing without a target.
 */
#include "stage/actions/ActionInstant.h"

#include "stage/scene/Node.h"

namespace stage {

RefPtr<CallFunc> CallFunc::create(std::function<void()> fn) {
    return RefPtr<CallFunc>(new CallFunc(std::move(fn)));
}

// An empty std::function throws when called, hence the test before the call.
void CallFunc::update(float) {
    if (fn_) {
        fn_();
    }
}

RefPtr<RemoveSelf> RemoveSelf::create(bool cleanup) {
    return RefPtr<RemoveSelf>(new RemoveSelf(cleanup));
}

void RemoveSelf::update(float) {
    if (target_) {
        target_->removeFromParentAndCleanup(cleanup_);
    }
}

RefPtr<FlipX> FlipX::create(bool flipped) {
    return RefPtr<FlipX>(new FlipX(flipped));
}

void FlipX::update(float) {
    if (target_) {
        target_->setFlippedX(flipped_);
    }
}

RefPtr<Place> Place::create(Vec2 position) {
    return RefPtr<Place>(new Place(position));
}

void Place::update(float) {
    if (target_) {
        target_->setPosition(position_);
    }
}

} // namespace stage
