#pragma once
// Saturating arithmetic on the progress values: a save file may hold anything, and no sum, difference
// or conversion of what it holds may overflow.
#include <algorithm>
#include <cstdint>
#include <limits>

namespace progressmath {

/// Seconds, as the progress keeps them.
using Time = std::int64_t;

inline constexpr int kIntMax = std::numeric_limits<int>::max();
inline constexpr int kIntMin = std::numeric_limits<int>::min();

// A reference time may stand this far ahead of the clock and still be taken as it is: the player may
// have set the clock back a little. The game itself writes only times up to the clock.
inline constexpr Time kFutureSlack = 24 * 60 * 60;
// Differences of times are kept within this, so sums and products on them cannot overflow.
inline constexpr Time kMaxElapsed = Time{1} << 62;

inline int saturatingAdd(int a, int b) {
    int out = 0;
    return __builtin_add_overflow(a, b, &out) ? (b > 0 ? kIntMax : kIntMin) : out;
}

inline int clampToInt(std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, kIntMin, kIntMax));
}

// Seconds from `t` to `now`, saturated.
inline Time elapsed(Time now, Time t) {
    Time out = 0;
    if (__builtin_sub_overflow(now, t, &out)) {
        return t > 0 ? -kMaxElapsed : kMaxElapsed;
    }
    return std::clamp(out, -kMaxElapsed, kMaxElapsed);
}

} // namespace progressmath
