/*
 * Fits a design area to a window by the larger of the two scale ratios, so the window is filled
 * and the overflow is cut evenly on opposite sides.
 */
#include "stage/render/ScreenMapping.h"

#include <algorithm>

namespace stage {

ScreenMapping ScreenMapping::noBorder(Size designSize, int w, int h) {
    ScreenMapping m;
    m.design = designSize;
    // A zero-sized window (minimised on some systems) must not produce infinities.
    m.pixelsWide = std::max(w, 1);
    m.pixelsHigh = std::max(h, 1);
    m.scale = std::max(static_cast<float>(m.pixelsWide) / designSize.width,
                       static_cast<float>(m.pixelsHigh) / designSize.height);
    // A 960x640 design in a 1920x1080 window: scale 2, visible size 960x540, origin (0, 50).
    m.visibleSize = {static_cast<float>(m.pixelsWide) / m.scale, static_cast<float>(m.pixelsHigh) / m.scale};
    m.visibleOrigin = {(designSize.width - m.visibleSize.width) / 2,
                       (designSize.height - m.visibleSize.height) / 2};
    return m;
}

} // namespace stage
