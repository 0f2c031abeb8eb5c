/*
 * Turns a running experience total into a level, a progress bar and finished rounds, measured
 * against one ascending table of thresholds that is loaded on first use and then kept. Level and
 * bar are worked out from the total when asked for. A gain raises the total, may raise the
 * level-up flag and, at the last threshold, counts a round, starts the total again from 0 and
 * saves. While the flag is up the bar reads as full, until the flag is reset.
 */
#include "DataManager.h"

#include <cmath>

#include "ProgressMath.h"
#include "stage/base/Log.h"
#include "stage/io/FileUtils.h"
#include "stage/io/Plist.h"

using stage::FileUtils;
using stage::Log;
using stage::Plist;
using stage::Value;
using stage::ValueMap;
using namespace progressmath;

namespace {
const char* const kExpFile = "exp.plist";
} // namespace

// --- experience and levels ---------------------------------------------------------------------

const std::vector<std::int64_t>& DataManager::thresholds() {
    // A failed load is remembered like a good one, so a bad table is read and logged once and not
    // on every query.
    if (!expThresholds.empty() || expTableFailed) {
        return expThresholds;
    }
    if (expTable.empty()) {
        const std::string path = FileUtils::getInstance().fullPathForFilename(kExpFile);
        expTable = path.empty() ? ValueMap{} : Plist::readDictionary(path);
    }
    // Thresholds must be positive and ascending numbers that the 32-bit counters can reach; anything
    // else would make every gain a level-up or end a round at once, so the whole table is refused.
    std::vector<std::int64_t> read;
    const auto it = expTable.find("exp");
    if (it != expTable.end()) {
        for (const Value& t : it->second.asValueVector()) {
            if (!t.isNumber() || t.asInt64() <= (read.empty() ? 0 : read.back()) || t.asInt64() > kIntMax) {
                read.clear();
                break;
            }
            read.push_back(t.asInt64());
        }
    }
    if (read.empty()) {
        Log::write("experience table exp.plist is missing, unreadable or has no ascending \"exp\" "
                   "array: the level stays 1");
        expTableFailed = true;
        return expThresholds;
    }
    expThresholds = std::move(read);
    return expThresholds;
}

// Each threshold reached adds one level: with thresholds 10 and 30, a total of 9 is level 1 and a
// total of 10 is level 2.
int DataManager::getLevel() {
    int level = 1;
    for (const std::int64_t t : thresholds()) {
        if (exp < t) {
            break;
        }
        ++level;
    }
    return level;
}

int DataManager::getMaxLevel() {
    return static_cast<int>(thresholds().size());
}

int DataManager::maxExp() {
    if (maxExpCache != 0) {
        return maxExpCache;
    }
    for (const std::int64_t t : thresholds()) {
        maxExpCache = static_cast<int>(t);
    }
    return maxExpCache;
}

int DataManager::getPrevExp() {
    std::int64_t prev = 0;
    for (const std::int64_t t : thresholds()) {
        if (exp < t) {
            break;
        }
        prev = t;
    }
    return static_cast<int>(prev);
}

// With thresholds 10 and 30 and a total of 12 this gives 30 - 10 = 20, the width of the current
// level. With the flag up it gives 10 - 0 = 10, the width of the level just completed.
int DataManager::getNextExp() {
    std::int64_t next = 0, cur = 0, prev = 0;
    for (const std::int64_t t : thresholds()) {
        if (exp >= t) {
            prev = cur;
            cur = t;
        } else {
            next = t;
            break;
        }
    }
    return static_cast<int>(levelUpFlag ? cur - prev : next - cur);
}

int DataManager::getLastLevelSize() {
    const std::vector<std::int64_t>& t = thresholds();
    if (t.empty()) {
        return 0;
    }
    return static_cast<int>(t.back() - (t.size() > 1 ? t[t.size() - 2] : 0));
}

int DataManager::getCurrentExp() {
    return levelUpFlag ? getNextExp() : exp - getPrevExp();
}

float DataManager::getExpPer() {
    if (levelUpFlag) {
        return 100.0f;
    }
    const int c = getCurrentExp();
    if (c == 0 || thresholds().empty()) {
        return 0.0f;
    }
    return static_cast<float>(c) / static_cast<float>(getNextExp()) * 100.0f;
}

void DataManager::addExp(int n) {
    Log::debug("===maxexp %d", maxExp());
    if (thresholds().empty()) {
        // Without a table there are no levels to reach: a round must not end on every gain.
        exp = saturatingAdd(exp, n);
        return;
    }
    const int before = getLevel();
    exp = saturatingAdd(exp, n);
    // Levels are compared before the total can go back to 0, or the gain that ends a round would
    // not count as a level-up.
    if (getLevel() > before) {
        levelUpFlag = true;
    }
    if (exp >= maxExp()) {
        round = saturatingAdd(round, 1);
        exp = 0;
        save();
    }
}

void DataManager::resetLevelUp() {
    Log::debug("=========reset");
    levelUpFlag = false;
}
