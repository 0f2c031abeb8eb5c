#include "stage/actions/ActionInstant.h"

#include "stage/scene/Node.h"

namespace stage {

RefPtr<CallFunc> CallFunc::create(std::function<void()> fn) {
    return RefPtr<CallFunc>(new CallFunc(std::move(fn)));
}

void CallFunc::update(float) {
    if (fn_) {
        fn_();
    }
}

RefPtr<CallFuncN> CallFuncN::create(std::function<void(Node*)> fn) {
    return RefPtr<CallFuncN>(new CallFuncN(std::move(fn)));
}

void CallFuncN::update(float) {
    if (fn_ && target_) {
        fn_(target_);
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

RefPtr<Show> Show::create() {
    return RefPtr<Show>(new Show());
}

void Show::update(float) {
    if (target_) {
        target_->setVisible(true);
    }
}

RefPtr<Hide> Hide::create() {
    return RefPtr<Hide>(new Hide());
}

void Hide::update(float) {
    if (target_) {
        target_->setVisible(false);
    }
}

RefPtr<ToggleVisibility> ToggleVisibility::create() {
    return RefPtr<ToggleVisibility>(new ToggleVisibility());
}

void ToggleVisibility::update(float) {
    if (target_) {
        target_->setVisible(!target_->isVisible());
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
