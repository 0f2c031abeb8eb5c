/*
 * Fetches the info document, takes its entries, chooses one to promote and keeps picture files in
 * the writable directory. getInfo() sends the request; a successful answer passes through
 * takeInfoDocument(), pruneCachedPictures(), setYarbAd() and cachingYarbAdImg(), and each picture
 * answer then ends in savePicture() and boundPictureCache(). The four yarbAd lists are parallel:
 * one index, yarbAdId, names the same entry in each. No record of downloads is kept: a picture
 * counts as cached when a file stands at its cachePath(), so the accessors look at the disk on
 * every call.
 */
#include "DataManager.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "NativeCodeLauncher.h"
#include "RemoteNames.h"
#include "stage/base/Log.h"
#include "stage/base/Random.h"
#include "stage/io/FileUtils.h"
#include "stage/io/Image.h"
#include "stage/io/UserDefault.h"
#include "stage/net/HttpTape.h"
#include "usagi/BuildSettings.h"

using stage::FileUtils;
using stage::Log;
using stage::Value;
using stage::ValueMap;

std::string DataManager::infoUrlOverride;

// --- cross-promotion entries ----------------------------------------------------------------------

std::string DataManager::getFileName(const std::string& url) {
    // "a/b.png" gives "b.png", "b.png" stays as it is, and "a/" gives "", because substr() at the
    // very end of a string is valid and empty. A query is not cut off: "a/b.png?v=2" gives
    // "b.png?v=2".
    const size_t slash = url.rfind('/');
    return slash == std::string::npos ? url : url.substr(slash + 1);
}

std::string DataManager::cachePath(const std::string& url) {
    // The last part of the URL is the whole cache key. Two URLs that end in the same name share
    // one file, so once the first is written the second counts as cached too. A bare file name
    // also works as input, which cachedPictures() relies on.
    const std::string name = getFileName(url);
    // Only a picture the image writer can save under this name is ever cached or shown, and never
    // one of our own files: the window would otherwise try to draw the save file.
    if (!RemoteNames::isSafeFileName(name) || !stage::Image::formatForPath(name) || name == kSaveFileName ||
        name == stage::UserDefault::kFileName || FileUtils::isTemporaryName(name)) {
        return {};
    }
    return FileUtils::getInstance().getWritablePath() + name;
}

bool DataManager::checkYarbAd() {
    // True does not promise a picture: resetYarbAd() sets the index to 0 even when no entry was
    // taken, and the files may not have arrived yet. The path accessors answer that with "".
    return yarbAdId >= 0 && (getLevel() >= 6 || getRound() >= 2);
}

std::string DataManager::cachedPicture(const std::vector<std::string>& urls) const {
    // The index and the lists change separately: -1 stands before any choice, and 0 can meet an
    // empty list after resetYarbAd().
    if (yarbAdId < 0 || static_cast<size_t>(yarbAdId) >= urls.size()) {
        return {};
    }
    const std::string path = cachePath(urls[static_cast<size_t>(yarbAdId)]);
    return !path.empty() && FileUtils::getInstance().isFileExist(path) ? path : std::string();
}

std::vector<std::string> DataManager::getHouseAppPictures() const {
    std::vector<std::string> pictures;
    for (const std::string& url : yarbAdImageUrls1) {
        const std::string path = cachePath(url);
        // Being installed or chosen plays no part here, unlike in setYarbAd(). Entries whose first
        // pictures share a file name give the same path more than once.
        if (!path.empty() && FileUtils::getInstance().isFileExist(path)) {
            pictures.push_back(path);
        }
    }
    return pictures;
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
    // The list holds the document's text unchecked, so the check is made at each read. This also
    // covers index 0 set by resetYarbAd(), which never went through isYarbAdCandidate().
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
    // The caller must have checked that `v` is a number, or get() throws. Examples: 3.9 gives 3,
    // -3.9 gives -3, and 3000000000 gives 2147483647.
    constexpr int kMin = std::numeric_limits<int>::min();
    constexpr int kMax = std::numeric_limits<int>::max();
    // Unsigned goes first because is_number_integer() is true for unsigned values as well. A value
    // above the int64 range read as signed would turn negative and be clamped to the wrong end.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<int>(u);
    }
    if (v.is_number_integer()) {
        return static_cast<int>(std::clamp<std::int64_t>(v.get<std::int64_t>(), kMin, kMax));
    }
    const double d = std::trunc(v.get<double>());
    // Both int limits are exact as doubles, so the cast sees only values strictly between them.
    return d >= kMax ? kMax : d <= kMin ? kMin : static_cast<int>(d);
}

// The member `key` of an entry as text; nullopt when it is missing or not a string.
std::optional<std::string> textMember(const nlohmann::json& entry, const char* key) {
    const auto it = entry.find(key);
    // The type is tested before get(), which would throw on a number or null; takeInfoDocument()
    // calls this outside its try block.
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
    // None has no name; infoSnapshot() turns the null pointer into an empty Value.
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
    // The handler holds a bare `this`. Tying the request to `lifetime` on the next line is what
    // keeps it from running on an instance that is gone.
    request.onComplete = [this](const stage::HttpResponse& response) { onInfoResponse(response); };
    request.setOwner(lifetime);
    // Set before send(), so that the handler's Answered or Failed is always the later write.
    infoRequest = InfoRequest::Pending;
    stage::HttpTape::send(std::move(request));
}

void DataManager::onInfoResponse(const stage::HttpResponse& response) {
    if (!response.succeeded) {
        // A failed request leaves the entries, the choice and the cached pictures as they were.
        infoRequest = InfoRequest::Failed;
        Log::write("info: no info document from %s: %s", infoUrl().c_str(), response.error.c_str());
        return;
    }
    // Answered means that the request succeeded, even if the body then turns out not to be an info
    // document.
    infoRequest = InfoRequest::Answered;
    // Pruning needs a document that was really taken. After a rejected first body the lists are
    // still empty, and pruning against them would remove every cached picture.
    if (takeInfoDocument(response.body)) {
        pruneCachedPictures();
    }
    setYarbAd();
}

bool DataManager::takeInfoDocument(const std::string& body) {
    // The document ends at the first NUL byte, whatever follows it.
    const size_t end = std::min(body.find('\0'), body.size());
    nlohmann::json root;
    try {
        root = nlohmann::json::parse(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(end));
    } catch (const nlohmann::json::exception& e) {
        Log::write("info: the info document is not JSON: %s", e.what());
        return false;
    }
    if (!root.is_object()) {
        Log::write("info: the info document is not a JSON object; nothing taken");
        return false;
    }
    if (const auto v = root.find("review_version"); v != root.end() && v->is_number()) {
        const int received = truncatedVersion(*v);
        // The first number received is taken as it is, even a negative one; after that only a
        // higher one replaces it. With 5 and then 3, both fields stay at 5 or above.
        receivedReviewVersion = std::max(receivedReviewVersion.value_or(received), received);
        reviewVersion = std::max(reviewVersion, received);
    }
    const auto ads = root.find("yarbad");
    if (ads == root.end() || !ads->is_array()) {
        // A document without entries is still a document, so the caller prunes. If no entries were
        // taken earlier either, that empties the picture cache.
        return true;
    }
    // Entries are appended, never replaced: a second document adds its own after the first one's,
    // so an index already in yarbAdId keeps naming the same entry.
    for (const nlohmann::json& entry : *ads) {
        if (!entry.is_object()) {
            // Skipped for all four lists at once, so they stay parallel, but an index in them can
            // then be lower than the entry's position in the document.
            continue;
        }
        // Each entry fills one place of all four lists, "" for a member that is missing or not a
        // string, so a picture can never be paired with another app's link or name.
        yarbAdImageUrls1.push_back(textMember(entry, "imageurl1").value_or(""));
        yarbAdImageUrls2.push_back(textMember(entry, "imageurl2").value_or(""));
        yarbAdIosUrls.push_back(textMember(entry, "iosurl").value_or(""));
        yarbAdSchemes.push_back(textMember(entry, "iosurlschemes").value_or(""));
    }
    return true;
}

namespace {
// One file as the directory scan found it. boundPictureCache() adds up `size`, in bytes, and sorts
// by `written`; pruneCachedPictures() needs only the path.
struct CachedPicture {
    std::filesystem::path path;
    std::uintmax_t size;
    std::filesystem::file_time_type written;
};

// Every file in the writable directory that could be a cached picture: a name the cache would
// write (never the save, the settings, a temporary or a kept-aside file).
std::vector<CachedPicture> cachedPictures() {
    std::vector<CachedPicture> out;
    std::error_code ec;
    // With the error code passed, a directory that cannot be opened gives an empty list instead of
    // an exception.
    for (const auto& entry : std::filesystem::directory_iterator(FileUtils::getInstance().getWritablePath(), ec)) {
        const std::string name = entry.path().filename().string();
        std::error_code fileEc;
        // is_regular_file() follows symbolic links, so a link to a regular file has to be ruled
        // out by its own test.
        if (DataManager::cachePath(name).empty() || !entry.is_regular_file(fileEc) || entry.is_symlink(fileEc)) {
            continue;
        }
        const auto size = entry.file_size(fileEc);
        const auto written = entry.last_write_time(fileEc);
        if (!fileEc) {
            out.push_back({entry.path(), size, written});
        }
    }
    return out;
}

void removePicture(const std::filesystem::path& path, const char* why) {
    std::error_code ec;
    // remove() returns false without an error when the file is already gone; that case is not
    // logged.
    if (std::filesystem::remove(path, ec)) {
        Log::write("info: removed the cached picture %s: %s", path.filename().c_str(), why);
    } else if (ec) {
        Log::write("info: cannot remove the cached picture %s: %s", path.filename().c_str(), ec.message().c_str());
    }
}
} // namespace

void DataManager::pruneCachedPictures() const {
    std::set<std::string> named;
    for (const auto* urls : {&yarbAdImageUrls1, &yarbAdImageUrls2}) {
        for (const std::string& url : *urls) {
            if (!cachePath(url).empty()) {
                named.insert(getFileName(url));
            }
        }
    }
    for (const CachedPicture& picture : cachedPictures()) {
        // Names are compared, not full URLs, so a picture stays when its address changes but its
        // file name does not. Pictures of entries that were not chosen stay too, and
        // getHouseAppPictures() can still list them.
        if (named.count(picture.path.filename().string()) == 0) {
            removePicture(picture.path, "the info document no longer names it");
        }
    }
}

void DataManager::boundPictureCache() const {
    std::vector<CachedPicture> pictures = cachedPictures();
    std::uintmax_t total = 0;
    for (const CachedPicture& p : pictures) {
        total += p.size;
    }
    if (total <= kPictureCacheMaxBytes) {
        return;
    }
    // Either path is "" when its file does not exist, which is why isChosen tests for empty before
    // comparing names.
    const std::string chosen1 = getYarbAdFilePath1(), chosen2 = getYarbAdFilePath2();
    auto isChosen = [&](const CachedPicture& p) {
        const std::string name = p.path.filename().string();
        return (!chosen1.empty() && getFileName(chosen1) == name) || (!chosen2.empty() && getFileName(chosen2) == name);
    };
    // Others before the chosen entry's, and among each the oldest first; pictures as old as each
    // other go by name, so that every platform (its sort, its folder's order) removes the same one.
    std::sort(pictures.begin(), pictures.end(), [&](const CachedPicture& a, const CachedPicture& b) {
        const bool ca = isChosen(a), cb = isChosen(b);
        if (ca != cb) {
            // When just one of the two is chosen, `a` goes first exactly if `b` is the chosen one.
            return cb;
        }
        return a.written != b.written ? a.written < b.written : a.path < b.path;
    });
    // Example: two other pictures and a chosen one of 3 MiB each make 9 MiB, above the bound of 8.
    // The older of the two others goes, 6 MiB remain and the loop stops. A chosen picture goes
    // only when removing all the others was not enough.
    for (const CachedPicture& p : pictures) {
        if (total <= kPictureCacheMaxBytes) {
            break;
        }
        removePicture(p.path, "the picture cache is full");
        total -= p.size;
    }
}

bool DataManager::isYarbAdCandidate(size_t i) const {
    if (i >= yarbAdSchemes.size() || i >= yarbAdImageUrls1.size() || i >= yarbAdImageUrls2.size()) {
        return false;
    }
    // An entry whose pictures cannot both be cached can never be shown, and choosing it would keep
    // a usable one from being shown; an identifier that is not a package name is never handed to
    // the device.
    if (cachePath(yarbAdImageUrls1[i]).empty() || cachePath(yarbAdImageUrls2[i]).empty() ||
        !RemoteNames::isPackageName(yarbAdSchemes[i])) {
        return false;
    }
    // Asked last, so the device is queried only for entries that pass every other test.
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
        // The earlier choice stands, which is -1 if none was ever made.
        return;
    }
    stage::Random::shuffle(candidates);
    yarbAdId = candidates.front();
    // The choice takes effect before its pictures are there; until each file is written, its path
    // accessor gives "".
    cachingYarbAdImg();
}

void DataManager::cachingYarbAdImg() {
    if (yarbAdId < 0) {
        return;
    }
    const size_t i = static_cast<size_t>(yarbAdId);
    // The two pictures are requested independently, so one can be cached while the other fails; a
    // later call then asks only for the missing one.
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
        // Existence is the only test. A picture that changes on the server under the same name is
        // not fetched again while the old file stands.
        if (FileUtils::getInstance().isFileExist(path)) {
            continue;
        }
        stage::HttpRequest request;
        request.url = url;
        request.headers = {kJsonHeader};
        request.maxBodyBytes = kPictureMaxBytes;
        // `path` is captured by value because yarbAdId may name another entry by the time the
        // answer arrives.
        request.onComplete = [this, path](const stage::HttpResponse& response) {
            savePicture(response, path);
            // Runs after the save so that the new file is counted in the total.
            boundPictureCache();
        };
        request.setOwner(lifetime);
        stage::HttpTape::send(std::move(request));
    }
}

void DataManager::savePicture(const stage::HttpResponse& response, const std::string& path) {
    const std::string name = getFileName(path);
    if (!response.succeeded) {
        Log::write("info: picture %s not fetched: %s", name.c_str(), response.error.c_str());
        return;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(response.body.data());
    // The body is decoded before anything is written, so data that is not a readable picture
    // leaves no file and the picture still counts as not cached.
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
    // Holds up to two names, first picture before second; a missing one leaves no gap, so a single
    // name does not tell which of the two it is.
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
