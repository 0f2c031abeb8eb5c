/*
 * Maps between frame pixels, with y down, and design units, with y up, through one scale for both
 * axes. A new frame or design size goes through recompute(), which derives scale_; the getters and
 * conversions work from it on every call. generation_ rises on each recompute and on changed
 * insets.
 */
#include "stage/render/View.h"

#include <algorithm>
#include <cmath>

namespace stage {

View::View(std::string title, Size frameSize)
    : title_(std::move(title)), frame_(frameSize), design_(frameSize) {
    // Both sizes start equal, so one unit is one pixel until either changes.
    recompute();
}

void View::setFrameSize(Size frameSize) {
    frame_ = frameSize;
    recompute();
}

void View::setDesignResolutionSize(float width, float height, ResolutionPolicy policy) {
    design_ = {width, height};
    policy_ = policy;
    recompute();
}

void View::setSafeAreaInsets(Insets pixels) {
    // A host may report negative or absurd figures (a cut-out wider than the screen); the safe
    // rectangle then keeps at least its middle point.
    const auto clean = [](float v) { return std::isfinite(v) ? std::max(v, 0.0f) : 0.0f; };
    const Insets next{clean(pixels.top), clean(pixels.left), clean(pixels.bottom), clean(pixels.right)};
    // Compared after cleaning, so repeated figures leave generation_ alone. Insets never affect
    // scale_.
    if (next == insets_) {
        return;
    }
    insets_ = next;
    ++generation_;
}

void View::recompute() {
    ++generation_;
    if (design_.width <= 0 || design_.height <= 0 || frame_.width <= 0 || frame_.height <= 0) {
        // Keeps the divisions by scale_ defined while a size is empty.
        scale_ = 1;
        return;
    }
    // No border: the larger factor, so the canvas covers the screen on both axes.
    scale_ = std::max(frame_.width / design_.width, frame_.height / design_.height);
}

Size View::getVisibleSize() const {
    return {frame_.width / scale_, frame_.height / scale_};
}

Vec2 View::getVisibleOrigin() const {
    const Size visible = getVisibleSize();
    return {(design_.width - visible.width) / 2, (design_.height - visible.height) / 2};
}

Rect View::getVisibleRect() const {
    const Vec2 origin = getVisibleOrigin();
    const Size size = getVisibleSize();
    return {origin.x, origin.y, size.width, size.height};
}

Rect View::getSafeRect() const {
    const Rect visible = getVisibleRect();
    // Capping each inset at half keeps the width and height from going negative.
    const float left = std::min(insets_.left / scale_, visible.size.width / 2);
    const float right = std::min(insets_.right / scale_, visible.size.width / 2);
    const float top = std::min(insets_.top / scale_, visible.size.height / 2);
    const float bottom = std::min(insets_.bottom / scale_, visible.size.height / 2);
    return {visible.minX() + left, visible.minY() + bottom, visible.size.width - left - right,
            visible.size.height - top - bottom};
}

Vec2 View::screenToDesign(Vec2 pixel) const {
    const Vec2 origin = getVisibleOrigin();
    // In that example pixel (0, 0) becomes (0, 100 + 500 / 1.25) = (0, 500), the visible top left.
    return {origin.x + pixel.x / scale_, origin.y + (frame_.height - pixel.y) / scale_};
}

Vec2 View::designToScreen(Vec2 point) const {
    const Vec2 origin = getVisibleOrigin();
    return {(point.x - origin.x) * scale_, frame_.height - (point.y - origin.y) * scale_};
}

} // namespace stage
