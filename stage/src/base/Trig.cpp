#include "stage/base/Trig.h"

#include <cmath>

namespace stage {

namespace {

// Taylor series about 0, good to far below a float's precision on [-pi/4, pi/4]: only additions
// and multiplications, which IEEE arithmetic rounds alike everywhere.
double sinNear(double x) {
    const double x2 = x * x;
    return x * (1.0 + x2 * (-1.0 / 6 + x2 * (1.0 / 120 + x2 * (-1.0 / 5040 + x2 * (1.0 / 362880 +
           x2 * (-1.0 / 39916800 + x2 * (1.0 / 6227020800.0 + x2 * (-1.0 / 1307674368000.0))))))));
}

double cosNear(double x) {
    const double x2 = x * x;
    return 1.0 + x2 * (-1.0 / 2 + x2 * (1.0 / 24 + x2 * (-1.0 / 720 + x2 * (1.0 / 40320 +
           x2 * (-1.0 / 3628800 + x2 * (1.0 / 479001600.0 + x2 * (-1.0 / 87178291200.0)))))));
}

} // namespace

void sinCosDegrees(float degrees, float& sine, float& cosine) {
    if (!std::isfinite(degrees)) {
        sine = cosine = NAN;
        return;
    }
    // fmod and floor are exact in every C library; the rest is plain arithmetic.
    double d = std::fmod(static_cast<double>(degrees), 360.0);
    if (d <= 0) {
        d += 360.0; // and -0 becomes a whole turn, whose sine is +0
    }
    const double quarter = std::floor((d + 45.0) / 90.0);
    const double x = (d - quarter * 90.0) * (3.14159265358979323846 / 180.0);
    const double s = sinNear(x), c = cosNear(x);
    switch (static_cast<int>(quarter) & 3) {
    case 0:
        sine = static_cast<float>(s);
        cosine = static_cast<float>(c);
        break;
    case 1:
        sine = static_cast<float>(c);
        cosine = static_cast<float>(0.0 - s); // +0 at a quarter turn, not -0
        break;
    case 2:
        sine = static_cast<float>(0.0 - s);
        cosine = static_cast<float>(-c);
        break;
    default:
        sine = static_cast<float>(-c);
        cosine = static_cast<float>(s);
        break;
    }
}

} // namespace stage
