#include "DataManager.h"

#include <filesystem>
#include <memory>

#include "ProgressMath.h"
#include "stage/base/Clock.h"
#include "stage/base/Log.h"
#include "stage/io/FileUtils.h"
#include "stage/io/Plist.h"
#include "stage/scene/Director.h"
#include "stage/scene/Scheduler.h"

using stage::Clock;
using stage::FileUtils;
using stage::Log;
using stage::Plist;
using stage::Value;
using stage::ValueMap;
using namespace progressmath;

DataManager* DataManager::m_mySingleton = nullptr;

namespace {
const char* const kSaveFile = DataManager::kSaveFileName;
const char* const kRetryKey = "DataManager.retryFailedSave";

// Brings a loaded value into [low, high], with a log line when it was outside.
template <typename T> void bringIntoRange(const char* key, T& field, T low, T high) {
    if (field < low || field > high) {
        const T was = field;
        field = std::clamp(field, low, high);
        Log::write("save file: %s %lld is outside %lld..%lld; using %lld", key, static_cast<long long>(was),
                   static_cast<long long>(low), static_cast<long long>(high), static_cast<long long>(field));
    }
}
} // namespace

DataManager::DataManager() : lastSpawnTime(Clock::now()), lifetime(std::make_shared<int>(0)) {}

DataManager* DataManager::getInstance() {
    if (!m_mySingleton) {
        m_mySingleton = new DataManager();
    }
    return m_mySingleton;
}

void DataManager::resetInstance() {
    stage::Director::getInstance()->getScheduler()->unschedule(nullptr, kRetryKey);
    delete m_mySingleton;
    m_mySingleton = nullptr;
}

std::string DataManager::savePath() const {
    const std::string path = FileUtils::getInstance().getWritablePath() + kSaveFile;
    const std::string full = FileUtils::getInstance().fullPathForFilename(path);
    return full.empty() ? path : full;
}

void DataManager::load() {
    if (savePending) {
        // The file is older than memory until the failed save has been made good.
        Log::write("save file not read: the values in memory are newer and not saved yet");
        return;
    }
    const std::string path = savePath();
    const auto value = Plist::readFile(path);
    if (!value || !value->isMap()) {
        // Said now, not only when the first save keeps it aside: the game starts afresh over it.
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
            const auto size = std::filesystem::is_regular_file(path, ec) ? std::filesystem::file_size(path, ec) : 0;
            // Scenes load again as they start: one line for one file.
            const std::string which = path + "#" + std::to_string(ec ? 0 : size);
            if (which == reportedUnreadable) {
                return;
            }
            reportedUnreadable = which;
            Log::write("save file %s is unreadable (%llu bytes); the game starts afresh and keeps it aside at "
                       "the first save", path.c_str(), static_cast<unsigned long long>(ec ? 0 : size));
        }
        return;
    }
    const ValueMap& dict = value->asValueMap();
    if (dict.empty()) {
        return;
    }
    auto take = [&dict](const char* key, auto& field) {
        const auto it = dict.find(key);
        if (it == dict.end()) {
            return;
        }
        using Field = std::decay_t<decltype(field)>;
        if constexpr (std::is_same_v<Field, bool>) {
            field = it->second.asBool();
        } else if constexpr (std::is_same_v<Field, Time>) {
            field = it->second.asInt64();
        } else {
            // Counters are 32-bit in the save format; the value type saturates what lies beyond.
            field = it->second.asInt();
        }
    };
    take("currentnum", currentNum);
    take("food2currentnum", food2CurrentNum);
    take("patnum", patNum);
    take("lastpattime", lastPatTime);
    take("lastspawntime", lastSpawnTime);
    take("round", round);
    take("tutorialstate", tutorialState);
    take("numstart", numStart);
    take("reviewflg", reviewFlg);
    take("exp", exp);
    take("tweetlevel", tweetLevel);
    take("reviewversion", reviewVersion);
    // An answer that arrived before this load must not be lost to the older value in the file;
    // the next save writes it.
    if (receivedReviewVersion) {
        reviewVersion = std::max(reviewVersion, *receivedReviewVersion);
    }
    bringLoadedValuesIntoRange();
}

void DataManager::bringLoadedValuesIntoRange() {
    // Only values the game cannot have written are changed, to the nearest one it could have: the
    // clocks and counters below feed arithmetic that would otherwise overflow, or states (a level
    // past the last, billions of pats or cabbages) that the player could never leave.
    const Time latest = std::clamp<Time>(Clock::now(), 0, kMaxElapsed) + kFutureSlack;
    bringIntoRange<Time>("lastpattime", lastPatTime, 0, latest);
    bringIntoRange<Time>("lastspawntime", lastSpawnTime, 0, latest);
    bringIntoRange("patnum", patNum, 0, kMaxPats);
    bringIntoRange("round", round, 1, kIntMax);
    bringIntoRange("numstart", numStart, 0, kIntMax);
    const int last = maxExp();
    bringIntoRange("exp", exp, 0, last > 0 ? last - 1 : kIntMax);
}

void DataManager::keepUnreadableFile(const std::string& path) const {
    // Every unreadable thing in the save's place is kept beside it, never one over another; a
    // directory or pipe there would otherwise refuse every save from now on.
    if (const auto kept = Plist::setAsideUnreadable(path)) {
        if (kept->empty()) {
            Log::write("save file is unreadable and could not be kept aside");
        } else {
            Log::write("save file was unreadable; kept it as %s", kept->c_str());
        }
    }
}

void DataManager::save() {
    const std::string path = savePath();
    bool written = false;
    {
        // A failing save is tried again every frame: the first failure (and why the file could
        // not be read or written) is told, the repeats go to the debug channel.
        const Log::AsDebug repeated(failedSaves > 0);
        keepUnreadableFile(path);
        written = Plist::writeFile(Value(savedFields()), path);
        if (!written) {
            Log::write("write plist file failed");
        }
    }
    if (written) {
        savePending = false;
        if (failedSaves > 0) {
            Log::write("save file written again after %d failed attempts", failedSaves);
            failedSaves = 0;
        }
        Log::debug("see the plist file at %s", path.c_str());
        return;
    }
    ++failedSaves;
    // The change is in memory only: it is written at the next frame, and again at each one after
    // until a save succeeds, so that one failed write does not lose the session's last change.
    savePending = true;
    const std::weak_ptr<int> alive = lifetime;
    stage::Director::getInstance()->getScheduler()->scheduleOnce(
        nullptr, kRetryKey,
        [this, alive](float) {
            if (!alive.expired()) {
                retryFailedSave();
            }
        },
        0);
}

void DataManager::retryFailedSave() {
    if (savePending) {
        Log::debug("trying the failed save again");
        save();
    }
}

void DataManager::retryFailedSaveOfInstance() {
    if (m_mySingleton) {
        m_mySingleton->retryFailedSave();
    }
}

ValueMap DataManager::savedFields() const {
    return {{"lastspawntime", Value(static_cast<long long>(lastSpawnTime))},
            {"exp", Value(exp)},
            {"currentnum", Value(currentNum)},
            {"food2currentnum", Value(food2CurrentNum)},
            {"tutorialstate", Value(tutorialState)},
            {"patnum", Value(patNum)},
            {"lastpattime", Value(static_cast<long long>(lastPatTime))},
            {"round", Value(round)},
            {"reviewflg", Value(reviewFlg)},
            {"numstart", Value(numStart)},
            {"tweetlevel", Value(tweetLevel)},
            {"reviewversion", Value(reviewVersion)}};
}

ValueMap DataManager::snapshot() {
    ValueMap out = savedFields();
    out["level"] = Value(getLevel());
    out["levelupflag"] = Value(levelUpFlag);
    out["yarbadid"] = Value(yarbAdId);
    return out;
}
