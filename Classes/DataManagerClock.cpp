#include "DataManager.h"

#include "ProgressMath.h"
#include "stage/base/Clock.h"

using stage::Clock;
using namespace progressmath;

// --- pat allowance and spawning ------------------------------------------------------------------

// One reading of the clock per operation: two readings a second apart, across a recovery
// boundary, would disagree on how many pats are back.
int DataManager::patNumAt(Time now) const {
    const Time n = elapsed(now, lastPatTime) / kPatSeconds + patNum;
    return n > kMaxPats ? kMaxPats : clampToInt(n);
}

int DataManager::getPatNum() const {
    return patNumAt(Clock::now());
}

DataManager::Time DataManager::recoveryTime() const {
    const Time now = Clock::now();
    if (patNumAt(now) >= kMaxPats) {
        return 0;
    }
    return (kMaxPats - static_cast<Time>(patNum)) * kPatSeconds - elapsed(now, lastPatTime);
}

void DataManager::decPatNum() {
    const Time now = Clock::now();
    const int available = patNumAt(now);
    if (available <= 0) {
        // Spending a pat that is not there would push the allowance below zero for good.
        return;
    }
    const bool wasFull = available >= kMaxPats;
    patNum = available - 1;
    if (wasFull) {
        lastPatTime = now;
    } else {
        lastPatTime = now - elapsed(now, lastPatTime) % kPatSeconds;
    }
}

int DataManager::spawnNum() const {
    const Time n = elapsed(Clock::now(), lastSpawnTime) / kSpawnSeconds;
    const Time c = getCurrentNum();
    if (c + n > kMaxCabbages) {
        return clampToInt(kMaxCabbages - c);
    }
    return clampToInt(n);
}
