#pragma once
#include <string>

#include "stage/base/Types.h"

namespace stage {

/// How the design canvas is fitted to the screen.
enum class ResolutionPolicy {
    /// Scaled uniformly until it covers the whole screen; what overflows on one axis is cut off.
    NoBorder,
};

/// How far the screen's edges reach under something the game must keep its texts and buttons clear
/// of (a notch or camera cut-out, rounded corners, a system gesture bar), in screen pixels.
struct Insets {
    float top = 0;
    float left = 0;
    float bottom = 0;
    float right = 0;
    constexpr bool operator==(const Insets&) const = default;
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
    /// The visible part of the canvas as one rectangle, in design points.
    Rect getVisibleRect() const;
    /// The screen's unsafe edges, in screen pixels (none unless the host says so).
    void setSafeAreaInsets(Insets pixels);
    Insets getSafeAreaInsets() const { return insets_; }
    /// The part of the visible rectangle clear of the unsafe edges, in design points: where texts,
    /// buttons and the heads-up display belong. Backgrounds may still fill the whole visible area.
    Rect getSafeRect() const;
    /// Counts every change of the frame size, the design size or the insets: whoever laid out from
    /// the visible or the safe rectangle compares it with the count it laid out at.
    unsigned getLayoutGeneration() const { return generation_; }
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
    Insets insets_;
    unsigned generation_ = 0;
};

} // namespace stage
