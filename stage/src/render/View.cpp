/*
 * Maps between screen pixels, with y growing downwards, and design coordinates, with y growing
 * upwards. A change of frame or design size recomputes one shared scale, and the visible area and
 * both conversions derive from it.
 */
#include "stage/render/View.h"

#include <algorithm>

namespace stage {

View::View(std::string title, Size frameSize)
    : title_(std::move(title)), frame_(frameSize), design_(frameSize) {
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

void View::recompute() {
    if (design_.width <= 0 || design_.height <= 0 || frame_.width <= 0 || frame_.height <= 0) {
        // The getters divide by the scale, so an unusable size falls back to 1.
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
    // Design 768x1024 in a 1080x1920 frame gives scale 1.875, visible 576x1024 and origin (96, 0).
    return {(design_.width - visible.width) / 2, (design_.height - visible.height) / 2};
}

Vec2 View::screenToDesign(Vec2 pixel) const {
    const Vec2 origin = getVisibleOrigin();
    return {origin.x + pixel.x / scale_, origin.y + (frame_.height - pixel.y) / scale_};
}

Vec2 View::designToScreen(Vec2 point) const {
    const Vec2 origin = getVisibleOrigin();
    return {(point.x - origin.x) * scale_, frame_.height - (point.y - origin.y) * scale_};
}

} // namespace stage
