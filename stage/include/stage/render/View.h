#pragma once
#include <string>

#include "stage/base/Types.h"

namespace stage {

/// How the design canvas is fitted to the screen.
enum class ResolutionPolicy {
    /// Scaled uniformly until it covers the whole screen; what overflows on one axis is cut off.
    NoBorder,
};

/// The window or screen the game is shown in: its size in pixels and how design points map onto it.
class View {
public:
    /// A view of `frameSize` pixels showing a design canvas of the same size.
    explicit View(std::string title = "", Size frameSize = {768, 1024});

    const std::string& getTitle() const { return title_; }
    /// The screen size in pixels.
    void setFrameSize(Size frameSize);
    Size getFrameSize() const { return frame_; }
    void setDesignResolutionSize(float width, float height, ResolutionPolicy policy);
    Size getDesignResolutionSize() const { return design_; }
    /// Pixels per design point.
    float getScale() const { return scale_; }
    /// The part of the design canvas on screen, in design points.
    Size getVisibleSize() const;
    /// The bottom-left corner of the visible part of the canvas, in design points.
    Vec2 getVisibleOrigin() const;
    /// A screen pixel (origin top left, y down) as a design point (origin bottom left, y up).
    Vec2 screenToDesign(Vec2 pixel) const;
    /// A design point as a screen pixel.
    Vec2 designToScreen(Vec2 point) const;

private:
    void recompute();
    std::string title_;
    Size frame_;
    Size design_;
    ResolutionPolicy policy_ = ResolutionPolicy::NoBorder;
    float scale_ = 1;
};

} // namespace stage
