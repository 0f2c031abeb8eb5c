#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "stage/base/Value.h"

namespace stage {
struct HttpResponse;
}

/// The player's progress for the whole process: affection and rounds, the pat allowance, the food on
/// the meadow and its growth clock, the tutorial, the review and share prompts, and what the info
/// document delivered. Every scene reads and changes progress only through it; mutators change
/// memory only and the caller saves.
class DataManager {
public:
    /// Seconds since the Unix epoch. 64 bits, so progress survives 2038.
    using Time = std::int64_t;

    /// The one instance, made with the initial values on first use.
    static DataManager* getInstance();
    /// Drops the instance so the next getInstance() starts from the initial values (a new process,
    /// for tests and the headless runner).
    static void resetInstance();

    /// The save file's name in the writable directory.
    static constexpr const char* kSaveFileName = "data.plist";

    /// Lays the values of data.plist over the ones in memory; a missing or unreadable file changes
    /// nothing, and neither does any file while a failed save is pending (memory is newer).
    void load();
    /// Writes the twelve saved fields to data.plist, replacing it atomically. Whatever stands in the
    /// file's place and cannot be read is kept aside first. A failed save is tried again at the next
    /// frame, and at each one after until a save succeeds.
    void save();
    /// Whether the last save failed and memory holds changes that are not on disk.
    bool hasUnsavedChanges() const { return savePending; }
    /// Saves again when the last save failed; nothing otherwise.
    void retryFailedSave();
    /// retryFailedSave() of the instance, if there is one: for going to the background and ending.
    static void retryFailedSaveOfInstance();
    /// Full path of the save file.
    std::string savePath() const;

    int getTutorialState() const { return tutorialState; }
    void incTutorialState() { tutorialState = increment(tutorialState, 1); }
    int getNumStart() const { return numStart; }
    void incNumStart() { numStart = increment(numStart, 1); }
    bool getReviewFlg() const { return reviewFlg; }
    void setTrueReviewFlg() { reviewFlg = true; }
    int getTweetLevel() const { return tweetLevel; }
    void incTweetLevel() { tweetLevel = increment(tweetLevel, 1); }
    int getRound() const { return round; }
    int getReviewVersion() const { return reviewVersion; }

    // Affection experience and levels, through the table in exp.plist.
    int getExp() const { return exp; }
    int getLevel();
    int getMaxLevel();
    int maxExp();
    int getPrevExp();
    int getNextExp();
    /// The size of the level that completes a round (0 without a table).
    int getLastLevelSize();
    int getCurrentExp();
    float getExpPer();
    /// Adds experience; sets the level-up flag when the level rises; completes a round (and saves) at
    /// the last threshold.
    void addExp(int n);
    bool levelUp() const { return levelUpFlag; }
    void resetLevelUp();

    // Pat allowance and food counts, computed from the wall clock.
    int getPatNum() const;
    Time recoveryTime() const;
    void decPatNum();
    void recoveryPatNum() { patNum = kMaxPats; }
    int spawnNum() const;
    int getCurrentNum() const { return currentNum; }
    void addCurrentNum() { currentNum = increment(currentNum, 1); }
    void decCurrentNum() { currentNum = increment(currentNum, -1); }
    Time getLastSpawnTime() const { return lastSpawnTime; }
    void setLastSpawnTime(Time t) { lastSpawnTime = t; }
    int getFood2CurrentNum() const { return food2CurrentNum; }
    void addFood2CurrentNum() { food2CurrentNum = increment(food2CurrentNum, 1); }
    void decFood2CurrentNum() { food2CurrentNum = increment(food2CurrentNum, -1); }
    Time getLastPatTime() const { return lastPatTime; }

    // The info document: the review version and the cross-promotion entries.
    /// Where the info document is fetched: the build's address unless a run gave another.
    static std::string infoUrl();
    /// Overrides the build's address for this run ("" returns to it).
    static void setInfoUrl(const std::string& url);
    /// Sends the info request and returns at once; the answer arrives on the main thread.
    void getInfo();
    /// The info response handler: takes the document's review version and entries, then setYarbAd().
    void onInfoResponse(const stage::HttpResponse& response);
    /// Steps 2 to 4 of the handler: the body, up to its first NUL byte, as the info document;
    /// whether it was one (a JSON object).
    bool takeInfoDocument(const std::string& body);
    /// Removes the cached pictures that the entries taken so far do not name: each document names
    /// the pictures it promotes, and a picture it no longer names would stay for ever.
    void pruneCachedPictures() const;
    /// Chooses at random an entry whose app is not installed and starts caching its pictures.
    void setYarbAd();
    /// Fetches the chosen entry's pictures that are not cached yet.
    void cachingYarbAdImg();

    /// Where the info request stands, for the state dump.
    enum class InfoRequest { None, Pending, Answered, Failed };
    InfoRequest getInfoRequest() const { return infoRequest; }
    /// The request, the review version, the lengths of the four lists, the chosen entry and the
    /// names of its pictures that are cached.
    stage::ValueMap infoSnapshot() const;

    /// Limits on what the server sends: a real document is a few kilobytes, a real banner a few
    /// hundred, drawn at most 550 points wide.
    static constexpr size_t kInfoMaxBytes = 256 * 1024;
    static constexpr size_t kPictureMaxBytes = 4 * 1024 * 1024;
    static constexpr int kPictureMaxSide = 2048;
    /// What all cached pictures together may take: in a browser they share the save's quota.
    static constexpr std::uintmax_t kPictureCacheMaxBytes = 8 * 1024 * 1024;

    // Cross-promotion entries from the info document. The accessors read the entry that yarbAdId
    // names, with a bounds check on every list: an index past a list, a picture name that could
    // leave the writable directory or an identifier that is not a package name gives "".
    /// The text after the last "/" of `url`; all of `url` when it holds none.
    static std::string getFileName(const std::string& url);
    /// Where the picture of `url` is cached: the writable directory + getFileName(url); "" when that
    /// name is not a plain file name.
    static std::string cachePath(const std::string& url);
    /// An entry is chosen and the player has reached level 6 or round 2.
    bool checkYarbAd();
    /// Full path of the chosen entry's first (second) picture when that file exists, else "".
    std::string getYarbAdFilePath1() const;
    std::string getYarbAdFilePath2() const;
    /// The first picture of every entry, in the document's order, for each one that is cached: what
    /// the maker's own apps look like where no ad network serves icons.
    std::vector<std::string> getHouseAppPictures() const;
    /// "market://details?id=" + the chosen entry's package identifier.
    std::string getYarbAdUrl() const;
    /// The chosen entry's package identifier.
    std::string getYarbAdName() const;
    /// Moves the choice to the first entry.
    void resetYarbAd() { yarbAdId = 0; }
    int getYarbAdId() const { return yarbAdId; }

    /// Every saved field by its save key, plus the level, the level-up flag and the selected ad, for
    /// the state dump.
    stage::ValueMap snapshot();

    static constexpr int kMaxPats = 3;
    static constexpr Time kPatSeconds = 3000;
    static constexpr Time kSpawnSeconds = 60;
    static constexpr int kMaxCabbages = 8;

private:
    DataManager();
    /// A counter moved by one step, stopping at the ends of int instead of wrapping.
    static int increment(int v, int step) {
        int out = 0;
        return __builtin_add_overflow(v, step, &out) ? v : out;
    }
    /// Brings the clocks and counters just loaded into the range the game itself writes.
    void bringLoadedValuesIntoRange();
    /// The pats available at `now`.
    int patNumAt(Time now) const;
    /// The "exp" thresholds; empty (after one log line) when the table cannot be read.
    const std::vector<std::int64_t>& thresholds();
    /// The twelve saved fields by save key.
    stage::ValueMap savedFields() const;
    /// The existing cached picture of `urls`[yarbAdId], or "".
    std::string cachedPicture(const std::vector<std::string>& urls) const;
    /// yarbAdSchemes[yarbAdId] when it is there and a package name, or "".
    std::string chosenScheme() const;
    /// Entry `i` may be chosen: its pictures are named, its identifier is a package name and that app
    /// is not installed.
    bool isYarbAdCandidate(size_t i) const;
    /// The picture handler: decodes the body and writes it to `path` in the format its extension names.
    static void savePicture(const stage::HttpResponse& response, const std::string& path);
    /// Keeps the cached pictures within kPictureCacheMaxBytes: the oldest go first, the chosen
    /// entry's last, and a picture that alone would pass the bound is not kept.
    void boundPictureCache() const;
    /// Keeps what stands in the save's place and is not a readable save (a damaged file, a
    /// directory, a pipe) as data.plist.unreadable (or .unreadable.N when that name is taken).
    void keepUnreadableFile(const std::string& path) const;

    /// The unreadable save last named in the log (path and size), so that each is named once.
    std::string reportedUnreadable;
    static DataManager* m_mySingleton;
    static std::string infoUrlOverride;

    int reviewVersion = 0;
    std::vector<std::string> yarbAdIosUrls;
    int yarbAdId = -1;
    std::vector<std::string> yarbAdImageUrls1;
    std::vector<std::string> yarbAdImageUrls2;
    std::vector<std::string> yarbAdSchemes;
    Time lastSpawnTime;
    int exp = 0;
    bool levelUpFlag = false;
    int maxExpCache = 0;
    int tutorialState = 0;
    int currentNum = 3;
    int food2CurrentNum = 0;
    int patNum = kMaxPats;
    Time lastPatTime = 0;
    int round = 1;
    int numStart = 0;
    bool reviewFlg = false;
    int tweetLevel = 2;
    stage::ValueMap expTable;

    // The table read as integers, and whether reading it failed (logged once: a packaging fault).
    std::vector<std::int64_t> expThresholds;
    bool expTableFailed = false;

    // The last save failed and its retry is scheduled.
    bool savePending = false;
    // Saves failed in a row: the first failure is logged, its repeats are debug lines.
    int failedSaves = 0;

    InfoRequest infoRequest = InfoRequest::None;
    // The highest "review_version" this process received, which a later load() keeps.
    std::optional<int> receivedReviewVersion;
    // Answers to requests sent by this instance are dropped once it is gone.
    std::shared_ptr<int> lifetime;
};
