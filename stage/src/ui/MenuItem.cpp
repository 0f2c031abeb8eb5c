/*
 * Works out where an item can be touched and runs its callback on activation. One minimum touch
 * size is shared by all items; touchArea converts it to an item's own points, and rect carries the
 * result into the parent's space.
 */
#include "stage/ui/MenuItem.h"

#include <algorithm>
#include <cmath>

namespace stage {

namespace {
float gMinimumTouch = 0;
} // namespace

void MenuItem::setMinimumTouchSize(float points) {
    // NaN, infinity and negative sizes become 0, which turns the enlargement off.
    gMinimumTouch = std::isfinite(points) ? std::max(points, 0.0f) : 0.0f;
}

float MenuItem::minimumTouchSize() {
    return gMinimumTouch;
}

std::optional<Rect> MenuItem::touchArea() const {
    const Size size = getContentSize();
    Rect area(0, 0, size.width, size.height);
    if (gMinimumTouch <= 0) {
        return area;
    }
    // The item's own points per screen point, across both axes' scales.
    const AffineTransform world = nodeToWorldTransform();
    const float sx = std::hypot(world.a, world.b), sy = std::hypot(world.c, world.d);
    // An axis scaled to zero would make the divisions below divide by zero, so the plain content
    // box is returned.
    if (sx <= 0 || sy <= 0) {
        return area;
    }
    // With a minimum of 44 and a scale of 0.5, an item 60 points wide gets w = 88 and x = -14,
    // growing equally on both sides.
    const float w = std::max(size.width, gMinimumTouch / sx), h = std::max(size.height, gMinimumTouch / sy);
    return Rect((size.width - w) / 2, (size.height - h) / 2, w, h);
}

Rect MenuItem::rect() const {
    return nodeToParentTransform().applyToBox(*touchArea());
}

RefPtr<MenuItem> MenuItem::create(Callback callback) {
    RefPtr<MenuItem> item = createNode<MenuItem>();
    if (item) {
        item->initWithCallback(std::move(callback));
    }
    return item;
}

bool MenuItem::initWithCallback(Callback callback) {
    callback_ = std::move(callback);
    setAnchorPoint({0.5f, 0.5f});
    return true;
}

void MenuItem::activate() {
    if (!enabled_ || !callback_) {
        return;
    }
    // The handler may remove the item's window and with it the item: keep both alive for the call.
    RefPtr<MenuItem> self(this);
    const Callback callback = callback_;
    callback(this);
}

void MenuItem::selected() {
    selected_ = true;
}

void MenuItem::unselected() {
    selected_ = false;
}

void MenuItem::setEnabled(bool enabled) {
    enabled_ = enabled;
}

} // namespace stage
