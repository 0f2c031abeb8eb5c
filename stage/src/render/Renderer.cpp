/*
 * Keeps a stack of clip rectangles where each one pushed is cut to the one beneath, so the top
 * alone is the effective clip.
 */
#include "stage/render/Renderer.h"

#include <algorithm>

namespace stage {

void Renderer::pushClip(const Rect& worldRect) {
    Rect clip = worldRect;
    if (!clips_.empty()) {
        const Rect& outer = clips_.back();
        const float x0 = std::max(outer.minX(), clip.minX()), y0 = std::max(outer.minY(), clip.minY());
        const float x1 = std::min(outer.maxX(), clip.maxX()), y1 = std::min(outer.maxY(), clip.maxY());
        // Rectangles that do not meet give a zero-sized clip, never a negative one.
        clip = Rect(x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0));
    }
    clips_.push_back(clip);
    clipChanged();
}

void Renderer::popClip() {
    if (clips_.empty()) {
        return;
    }
    clips_.pop_back();
    clipChanged();
}

} // namespace stage
