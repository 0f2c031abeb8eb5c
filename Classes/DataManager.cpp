#include "DataManager.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "NativeCodeLauncher.h"
#include "RemoteNames.h"
#include "stage/base/Clock.h"
#include "stage/base/Log.h"
#include "stage/base/Random.h"
#include "stage/io/FileUtils.h"
#include "stage/io/Image.h"
#include "stage/io/Plist.h"
#include "stage/net/HttpClient.h"
#include "usagi/BuildSettings.h"

using stage::Clock;
using stage::FileUtils;
using stage::Log;
using stage::Plist;
using stage::Value;
using stage::ValueMap;

DataManager* DataManager::m_mySingleton = nullptr;
std::string DataManager::infoUrlOverride;

namespace {
const char* const kSaveFile = "data.plist";
const char* const kExpFile = "exp.plist";

constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kIntMin = std::numeric_limits<int>::min();

// A reference time may stand this far ahead of the clock and still be taken as it is: the player may
// have set the clock back a little. The game itself writes only times up to the clock.
constexpr DataManager::Time kFutureSlack = 24 * 60 * 60;
// Differences of times are kept within this, so sums and products on them cannot overflow.
constexpr DataManager::Time kMaxElapsed = DataManager::Time{1} << 62;

int saturatingAdd(int a, int b) {
    int out = 0;
    return __builtin_add_overflow(a, b, &out) ? (b > 0 ? kIntMax : kIntMin) : out;
}

int clampToInt(std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, kIntMin, kIntMax));
}

// Seconds from `t` to `now`, saturated.
DataManager::Time elapsed(DataManager::Time now, DataManager::Time t) {
    DataManager::Time out = 0;
    if (__builtin_sub_overflow(now, t, &out)) {
        return t > 0 ? -kMaxElapsed : kMaxElapsed;
    }
    return std::clamp(out, -kMaxElapsed, kMaxElapsed);
}

// Brings a loaded value into [low, high], with a log line when it was outside.
template <typename T>
void bringIntoRange(const char* key, T& field, T low, T high) {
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
    delete m_mySingleton;
    m_mySingleton = nullptr;
}

std::string DataManager::savePath() const {
    const std::string path = FileUtils::getInstance().getWritablePath() + kSaveFile;
    const std::string full = FileUtils::getInstance().fullPathForFilename(path);
    return full.empty() ? path : full;
}

void DataManager::load() {
    const ValueMap dict = Plist::readDictionary(savePath());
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
    auto& fu = FileUtils::getInstance();
    if (!fu.isFileExist(path)) {
        return;
    }
    const auto current = Plist::readFile(path);
    if (current && current->isMap()) {
        return;
    }
    // Every unreadable file is kept: the first as .unreadable, later ones numbered, never one over
    // another. link() refuses an existing name, so no check-then-rename race can overwrite one. A
    // linked save file is kept beside its target, so the link stays for the new file.
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(path, ec);
    const std::string file = ec ? path : real.string();
    for (int n = 0; n < 1000; ++n) {
        const std::string kept = file + ".unreadable" + (n == 0 ? std::string() : "." + std::to_string(n));
        if (::link(file.c_str(), kept.c_str()) == 0) {
            ::unlink(file.c_str());
            Log::write("save file was unreadable; kept it as %s", kept.c_str());
            return;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    Log::write("save file is unreadable and could not be kept aside");
}

void DataManager::save() {
    const ValueMap dict = savedFields();
    const std::string path = savePath();
    keepUnreadableFile(path);
    if (Plist::writeFile(Value(dict), path)) {
        Log::write("see the plist file at %s", path.c_str());
    } else {
        Log::write("write plist file failed");
    }
}

// --- experience and levels ---------------------------------------------------------------------

const std::vector<std::int64_t>& DataManager::thresholds() {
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
    Log::write("===maxexp %d", maxExp());
    if (thresholds().empty()) {
        // Without a table there are no levels to reach: a round must not end on every gain.
        exp = saturatingAdd(exp, n);
        return;
    }
    const int before = getLevel();
    exp = saturatingAdd(exp, n);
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
    Log::write("=========reset");
    levelUpFlag = false;
}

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

// --- cross-promotion entries ----------------------------------------------------------------------

std::string DataManager::getFileName(const std::string& url) {
    const size_t slash = url.rfind('/');
    return slash == std::string::npos ? url : url.substr(slash + 1);
}

std::string DataManager::cachePath(const std::string& url) {
    const std::string name = getFileName(url);
    if (!RemoteNames::isSafeFileName(name)) {
        return {};
    }
    return FileUtils::getInstance().getWritablePath() + name;
}

bool DataManager::checkYarbAd() {
    return yarbAdId >= 0 && (getLevel() >= 6 || getRound() >= 2);
}

std::string DataManager::cachedPicture(const std::vector<std::string>& urls) const {
    if (yarbAdId < 0 || static_cast<size_t>(yarbAdId) >= urls.size()) {
        return {};
    }
    const std::string path = cachePath(urls[static_cast<size_t>(yarbAdId)]);
    return !path.empty() && FileUtils::getInstance().isFileExist(path) ? path : std::string();
}

std::string DataManager::getYarbAdFilePath1() const {
    return cachedPicture(yarbAdImageUrls1);
}

std::string DataManager::getYarbAdFilePath2() const {
    return cachedPicture(yarbAdImageUrls2);
}

std::string DataManager::chosenScheme() const {
    if (yarbAdId < 0 || static_cast<size_t>(yarbAdId) >= yarbAdSchemes.size()) {
        return {};
    }
    const std::string& id = yarbAdSchemes[static_cast<size_t>(yarbAdId)];
    return RemoteNames::isPackageName(id) ? id : std::string();
}

std::string DataManager::getYarbAdUrl() const {
    const std::string id = chosenScheme();
    return id.empty() ? std::string() : "market://details?id=" + id;
}

std::string DataManager::getYarbAdName() const {
    return chosenScheme();
}

// --- the info document -----------------------------------------------------------------------------

namespace {
const char* const kJsonHeader = "Content-Type: application/json; charset=utf-8";

// "review_version" as the integer it truncates to; a number beyond the int range is clamped, since
// converting it would be undefined.
int truncatedVersion(const nlohmann::json& v) {
    constexpr int kMin = std::numeric_limits<int>::min();
    constexpr int kMax = std::numeric_limits<int>::max();
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<int>(u);
    }
    if (v.is_number_integer()) {
        return static_cast<int>(std::clamp<std::int64_t>(v.get<std::int64_t>(), kMin, kMax));
    }
    const double d = std::trunc(v.get<double>());
    return d >= kMax ? kMax : d <= kMin ? kMin : static_cast<int>(d);
}

// The member `key` of an entry as text; nullopt when it is missing or not a string.
std::optional<std::string> textMember(const nlohmann::json& entry, const char* key) {
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

const char* infoStateName(DataManager::InfoRequest state) {
    switch (state) {
    case DataManager::InfoRequest::Pending:
        return "pending";
    case DataManager::InfoRequest::Answered:
        return "answered";
    case DataManager::InfoRequest::Failed:
        return "failed";
    case DataManager::InfoRequest::None:
        break;
    }
    return nullptr;
}
} // namespace

void DataManager::setInfoUrl(const std::string& url) {
    infoUrlOverride = url;
}

std::string DataManager::infoUrl() {
    return infoUrlOverride.empty() ? std::string(usagi::settings::kInfoUrl) : infoUrlOverride;
}

void DataManager::getInfo() {
    stage::HttpRequest request;
    request.url = infoUrl();
    request.headers = {kJsonHeader};
    request.maxBodyBytes = kInfoMaxBytes;
    request.onComplete = [this](const stage::HttpResponse& response) { onInfoResponse(response); };
    request.setOwner(lifetime);
    infoRequest = InfoRequest::Pending;
    stage::HttpClient::getInstance().send(std::move(request));
}

void DataManager::onInfoResponse(const stage::HttpResponse& response) {
    if (!response.succeeded) {
        infoRequest = InfoRequest::Failed;
        Log::write("info: no info document from %s: %s", infoUrl().c_str(), response.error.c_str());
        return;
    }
    infoRequest = InfoRequest::Answered;
    takeInfoDocument(response.body);
    setYarbAd();
}

void DataManager::takeInfoDocument(const std::string& body) {
    // The document ends at the first NUL byte, whatever follows it.
    const size_t end = std::min(body.find('\0'), body.size());
    nlohmann::json root;
    try {
        root = nlohmann::json::parse(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(end));
    } catch (const nlohmann::json::exception& e) {
        Log::write("info: the info document is not JSON: %s", e.what());
        return;
    }
    if (!root.is_object()) {
        Log::write("info: the info document is not a JSON object; nothing taken");
        return;
    }
    if (const auto v = root.find("review_version"); v != root.end() && v->is_number()) {
        const int received = truncatedVersion(*v);
        receivedReviewVersion = std::max(receivedReviewVersion.value_or(received), received);
        reviewVersion = std::max(reviewVersion, received);
    }
    const auto ads = root.find("yarbad");
    if (ads == root.end() || !ads->is_array()) {
        return;
    }
    for (const nlohmann::json& entry : *ads) {
        if (!entry.is_object()) {
            continue;
        }
        // Each entry fills one place of all four lists, "" for a member that is missing or not a
        // string, so a picture can never be paired with another app's link or name.
        yarbAdImageUrls1.push_back(textMember(entry, "imageurl1").value_or(""));
        yarbAdImageUrls2.push_back(textMember(entry, "imageurl2").value_or(""));
        yarbAdIosUrls.push_back(textMember(entry, "iosurl").value_or(""));
        yarbAdSchemes.push_back(textMember(entry, "iosurlschemes").value_or(""));
    }
}

bool DataManager::isYarbAdCandidate(size_t i) const {
    if (i >= yarbAdSchemes.size() || i >= yarbAdImageUrls1.size() || i >= yarbAdImageUrls2.size()) {
        return false;
    }
    // An entry without both pictures can never be shown; an identifier that is not a package name
    // is never handed to the device.
    if (yarbAdImageUrls1[i].empty() || yarbAdImageUrls2[i].empty() ||
        !RemoteNames::isPackageName(yarbAdSchemes[i])) {
        return false;
    }
    return !NativeCodeLauncher::isInstalled(yarbAdSchemes[i]);
}

void DataManager::setYarbAd() {
    std::vector<int> candidates;
    for (size_t i = 0; i < yarbAdSchemes.size(); ++i) {
        if (isYarbAdCandidate(i)) {
            candidates.push_back(static_cast<int>(i));
        }
    }
    if (candidates.empty()) {
        return;
    }
    stage::Random::shuffle(candidates);
    yarbAdId = candidates.front();
    cachingYarbAdImg();
}

void DataManager::cachingYarbAdImg() {
    if (yarbAdId < 0) {
        return;
    }
    const size_t i = static_cast<size_t>(yarbAdId);
    for (const std::vector<std::string>* urls : {&yarbAdImageUrls1, &yarbAdImageUrls2}) {
        if (i >= urls->size()) {
            continue;
        }
        const std::string& url = (*urls)[i];
        const std::string path = cachePath(url);
        if (path.empty()) {
            Log::write("info: picture %s has no usable file name; not fetched", url.c_str());
            continue;
        }
        if (FileUtils::getInstance().isFileExist(path)) {
            continue;
        }
        stage::HttpRequest request;
        request.url = url;
        request.headers = {kJsonHeader};
        request.maxBodyBytes = kPictureMaxBytes;
        request.onComplete = [path](const stage::HttpResponse& response) { savePicture(response, path); };
        request.setOwner(lifetime);
        stage::HttpClient::getInstance().send(std::move(request));
    }
}

void DataManager::savePicture(const stage::HttpResponse& response, const std::string& path) {
    const std::string name = getFileName(path);
    if (!response.succeeded) {
        Log::write("info: picture %s not fetched: %s", name.c_str(), response.error.c_str());
        return;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(response.body.data());
    const stage::RefPtr<stage::Image> image =
        stage::Image::createFromData(bytes, response.body.size(), kPictureMaxSide, name);
    if (!image) {
        return; // Image said why
    }
    // Written atomically: a half-written file never exists under the name that marks it cached.
    image->saveToFile(path);
}

ValueMap DataManager::infoSnapshot() const {
    stage::ValueVector cached;
    for (const std::string& path : {getYarbAdFilePath1(), getYarbAdFilePath2()}) {
        if (!path.empty()) {
            cached.emplace_back(getFileName(path));
        }
    }
    const char* request = infoStateName(infoRequest);
    return {{"request", request ? Value(request) : Value()},
            {"review_version", Value(reviewVersion)},
            {"entries", Value(stage::ValueVector{Value(static_cast<int>(yarbAdImageUrls1.size())),
                                                 Value(static_cast<int>(yarbAdImageUrls2.size())),
                                                 Value(static_cast<int>(yarbAdIosUrls.size())),
                                                 Value(static_cast<int>(yarbAdSchemes.size()))})},
            {"chosen", Value(yarbAdId)},
            {"cached", Value(std::move(cached))}};
}
