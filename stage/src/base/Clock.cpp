#include "stage/base/Clock.h"

#include <chrono>
#include <cmath>

#ifdef __EMSCRIPTEN__
#include <emscripten/html5.h>
#endif

namespace stage {

namespace {
bool gFixed = false;
// Virtual time is kept as whole seconds plus a fraction so that 1/60 s steps never drift.
std::int64_t gSeconds = 0;
double gFraction = 0;
std::int64_t gStepPerRead = 0;
} // namespace

std::int64_t Clock::now() {
    if (gFixed) {
        const std::int64_t read = gSeconds;
        if (gStepPerRead != 0) {
            // The caller gets the time before the step: from 100 with a step of 5, reads give 100,
            // 105, 110.
            gSeconds += gStepPerRead;
        }
        return read;
    }
    return systemNow();
}

std::int64_t Clock::systemNow() {
#ifdef __EMSCRIPTEN__
    // The web toolchain's C library keeps time_t in 32 bits, so its clock (and the standard
    // library's system_clock over it) wraps in 2038: the browser's own clock, milliseconds in a
    // double, is exact for far longer.
    return static_cast<std::int64_t>(std::floor(emscripten_date_now() / 1000.0));
#else
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
#endif
}

void Clock::useSystem() {
    gFixed = false;
    gStepPerRead = 0;
}

void Clock::useFixed(std::int64_t epochSeconds) {
    gFixed = true;
    gSeconds = epochSeconds;
    gFraction = 0;
    gStepPerRead = 0;
}

bool Clock::isFixed() {
    return gFixed;
}

void Clock::advance(double seconds) {
    if (!gFixed) {
        return;
    }
    gFraction += seconds;
    // The small allowance lets sixty steps of 1/60 count as a full second even if rounding leaves
    // their sum just below 1.
    const double whole = std::floor(gFraction + 1e-9);
    gSeconds += static_cast<std::int64_t>(whole);
    gFraction -= whole;
}

void Clock::set(std::int64_t epochSeconds) {
    if (gFixed) {
        gSeconds = epochSeconds;
        gFraction = 0;
    }
}

void Clock::setStepPerRead(std::int64_t seconds) {
    // Both use functions reset this to 0, so set it after them.
    gStepPerRead = seconds;
}

} // namespace stage
