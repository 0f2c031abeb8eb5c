#pragma once

namespace stage {

/// One accelerometer reading in g, with the frame time it arrived at.
struct Acceleration {
    double x = 0, y = 0, z = 0;
    double timestamp = 0;
};

} // namespace stage
