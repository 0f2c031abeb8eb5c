#pragma once

namespace stage {

/// One accelerometer reading in g, with the frame time it arrived at. The axes are the screen's
/// held upright (x to the right, y to the top, z out of the screen), and gravity reads negative: a
/// phone held still and upright reads about (0, -1, 0), one lying flat on its back (0, 0, -1), so
/// that only a push (a shake) ever reads above +1 on an axis.
struct Acceleration {
    double x = 0, y = 0, z = 0;
    double timestamp = 0;

    /// From a device's own reading: in m/s², on the same axes, with the device at rest reading
    /// gravity's reaction, away from the earth (+9.8 on y for an upright phone). That is what
    /// Android's and SDL's accelerometers and the browser's acceleration including gravity report;
    /// the one place where units and signs are turned into the engine's.
    static Acceleration fromDevice(double x, double y, double z, double timestamp = 0) {
        constexpr double kStandardGravity = 9.80665;
        return {-x / kStandardGravity, -y / kStandardGravity, -z / kStandardGravity, timestamp};
    }
};

} // namespace stage
