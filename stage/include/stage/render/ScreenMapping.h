#pragma once
#include "stage/base/Types.h"

namespace stage {

/// How the design canvas lands on a screen of real pixels under the no-border policy: the canvas is
/// scaled uniformly until it covers the whole screen and centred, so the part that sticks out on one
/// axis is cut off. Converts both ways; screen pixels have their origin at the top left, y down.
struct ScreenMapping {
    Size design{768, 1024};
    int pixelsWide = 768;
    int pixelsHigh = 1024;
    /// Pixels per design point.
    float scale = 1;
    /// The part of the canvas that is on screen, in design points.
    Vec2 visibleOrigin;
    Size visibleSize{768, 1024};

    /// The no-border mapping of `designSize` onto a screen of `w` × `h` pixels.
    static ScreenMapping noBorder(Size designSize, int w, int h);

    /// A design point (y up) as a screen pixel position (y down).
    constexpr Vec2 toPixels(Vec2 p) const {
        return {(p.x - visibleOrigin.x) * scale,
                static_cast<float>(pixelsHigh) - (p.y - visibleOrigin.y) * scale};
    }
    /// A screen pixel position (y down) as a design point (y up).
    constexpr Vec2 toDesign(Vec2 px) const {
        return {px.x / scale + visibleOrigin.x,
                (static_cast<float>(pixelsHigh) - px.y) / scale + visibleOrigin.y};
    }
};

} // namespace stage
