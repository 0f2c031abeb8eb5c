#pragma once
#include <cstdint>

namespace stage {

/// The wall clock of the game's progress (pats, cabbages): 64-bit whole seconds since the Unix epoch.
/// Production reads the system clock; headless runs fix it at an epoch and advance it with virtual
/// time, and scripts can move it.
class Clock {
public:
    /// Whole seconds since the epoch, read afresh on every call.
    static std::int64_t now();
    /// The system clock's reading, fixed or not: what a recorded session fixes its clock to.
    static std::int64_t systemNow();
    /// Back to the system clock.
    static void useSystem();
    /// Fixes the clock at `epochSeconds`; from now on it moves only through advance() and set().
    static void useFixed(std::int64_t epochSeconds);
    /// True while the clock is fixed.
    static bool isFixed();
    /// Moves a fixed clock forward by `seconds` (fractions accumulate); ignored on the system clock.
    static void advance(double seconds);
    /// Sets a fixed clock to `epochSeconds`; ignored on the system clock.
    static void set(std::int64_t epochSeconds);
    /// A fixed clock moves on by `seconds` after each read (0, the default set by useFixed, keeps it
    /// still): it shows up code that reads the clock twice where one moment is meant.
    static void setStepPerRead(std::int64_t seconds);
};

} // namespace stage
