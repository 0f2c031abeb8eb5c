// The engine's own sine and cosine: exact at the quarter turns, as close as the C library's
// elsewhere, and the same on every platform (worked out by plain arithmetic the web build and the
// desktop round alike; a page's session replays on the desktop through them).
#include <gtest/gtest.h>

#include <cmath>

#include "stage/base/Trig.h"

using stage::sinCosDegrees;

TEST(Trig, QuarterTurnsAreExactWhereverTheyAreReached) {
    struct Case {
        float degrees, sine, cosine;
    };
    for (const Case& c : {Case{0, 0, 1}, Case{90, 1, 0}, Case{180, 0, -1}, Case{270, -1, 0}, Case{360, 0, 1},
                          Case{-90, -1, 0}, Case{-360, 0, 1}, Case{720 + 90, 1, 0}, Case{-3600 - 180, 0, -1}}) {
        float s = 9, co = 9;
        sinCosDegrees(c.degrees, s, co);
        EXPECT_EQ(s, c.sine) << c.degrees;
        EXPECT_EQ(co, c.cosine) << c.degrees;
        EXPECT_FALSE(std::signbit(co) && co == 0) << c.degrees;
        EXPECT_FALSE(std::signbit(s) && s == 0) << c.degrees;
    }
}

TEST(Trig, EveryAngleIsWithinAFloatsLastPlaceOfTheTrueValue) {
    for (int i = -200000; i <= 200000; ++i) {
        const float degrees = static_cast<float>(i) * 0.0917f;
        float s = 0, c = 0;
        sinCosDegrees(degrees, s, c);
        // In long double, from the angle in degrees reduced exactly, as a reference.
        const long double r = std::fmod(static_cast<long double>(degrees), 360.0L) * 3.14159265358979323846264338L / 180;
        const float trueSine = static_cast<float>(std::sin(r)), trueCosine = static_cast<float>(std::cos(r));
        ASSERT_LE(std::fabs(s - trueSine), std::nextafter(std::fabs(trueSine), 2.0f) - std::fabs(trueSine)) << degrees;
        ASSERT_LE(std::fabs(c - trueCosine), std::nextafter(std::fabs(trueCosine), 2.0f) - std::fabs(trueCosine))
            << degrees;
    }
    float s = 0, c = 0;
    sinCosDegrees(NAN, s, c);
    EXPECT_TRUE(std::isnan(s) && std::isnan(c));
}
