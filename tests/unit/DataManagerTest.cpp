/*
 * Exercises the saved game state through its singleton: a test writes a save file, loads it, acts
 * on the manager, then checks getters, log lines or the file that save() leaves behind. The rules
 * covered are the limits put on loaded values, the experience table, and the pats and cabbages
 * worked out from the clock. The instance, the Clock and the Log are reached through static calls,
 * so a loop that needs a fresh start calls resetInstance() or Log::clear() itself. The save file
 * has to be in place before loading, and the experience table before the first getInstance() after
 * a reset.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <limits>

#include "BinaryPlistBuilder.h"
#include "SaveFixture.h"
#include "SaveKeys.h"

using stage::Clock;
using stage::Value;
using stage::ValueMap;

using SaveData = SaveFixture;

TEST_F(SaveData, FirstLaunchHasInitialValuesAndWritesNothing) {
    DataManager& dm = loaded();
    EXPECT_EQ(dm.getNumStart(), 0);
    EXPECT_EQ(dm.getRound(), 1);
    EXPECT_EQ(dm.getTutorialState(), 0);
    EXPECT_EQ(dm.getTweetLevel(), 2);
    EXPECT_FALSE(dm.getReviewFlg());
    EXPECT_EQ(dm.getReviewVersion(), 0);
    EXPECT_EQ(dm.getCurrentNum(), 3);
    EXPECT_EQ(dm.getFood2CurrentNum(), 0);
    EXPECT_EQ(dm.getPatNum(), 3);
    EXPECT_EQ(dm.getLastSpawnTime(), kT0);
    // Loading alone must not create a file: defaults live in memory until something calls save().
    EXPECT_FALSE(std::filesystem::exists(savePath()));
}

TEST_F(SaveData, MissingKeysKeepTheirValues) {
    writeSave({{"round", Value(4)}});
    DataManager& dm = loaded();
    EXPECT_EQ(dm.getRound(), 4);
    EXPECT_EQ(dm.getTweetLevel(), 2);
    EXPECT_EQ(dm.getCurrentNum(), 3);
    EXPECT_EQ(dm.getLastSpawnTime(), kT0);
}

TEST_F(SaveData, SaveWritesExactlyTheTwelveEntriesWithTheirTypes) {
    // Covers an entry to be dropped ("obsolete") and a flag stored as the integer 1, which has to
    // come back out as a real boolean.
    writeSave({{"round", Value(2)}, {"obsolete", Value("x")}, {"reviewflg", Value(1)}});
    DataManager& dm = loaded();
    dm.save();
    const ValueMap file = stage::Plist::readDictionary(savePath());
    // The count catches leftovers such as "obsolete", and the loop below catches a key that was
    // not written. Both are needed, as one extra and one absent entry would still add up to
    // twelve.
    ASSERT_EQ(file.size(), 12u);
    for (const char* key : kSaveKeys) {
        ASSERT_TRUE(file.count(key)) << key;
        // An equality of two booleans: reviewflg has to be a boolean, and a boolean under another
        // key fails as well.
        EXPECT_EQ(file.at(key).isBool(), std::string(key) == "reviewflg") << key;
        EXPECT_TRUE(file.at(key).isBool() || file.at(key).isInteger()) << key;
    }
    EXPECT_TRUE(file.at("reviewflg").asBool());
    EXPECT_TRUE(stage::Log::contains("see the plist file at " + savePath()));
    const std::string xml = stage::FileUtils::getInstance().getStringFromFile(savePath()).value();
    EXPECT_NE(xml.find("<key>reviewflg</key>\n\t<true/>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<plist version=\"1.0\">"), std::string::npos);
}

TEST_F(SaveData, LoadOverwritesUnsavedChangesButNotTheProcessState) {
    writeSave({{"exp", Value(90)}, {"tutorialstate", Value(5)}});
    DataManager& dm = loaded();
    // 90 + 20 = 110 passes the first threshold of 100. The load below brings exp back to 90, which
    // is level 1 again, yet the level-up flag stays set because it belongs to the instance and not
    // to the file.
    dm.addExp(20); // level 2: the flag is set, nothing saved
    dm.incTutorialState();
    dm.load();
    EXPECT_EQ(dm.getExp(), 90);
    EXPECT_EQ(dm.getTutorialState(), 5);
    EXPECT_TRUE(dm.levelUp());
}

TEST_F(SaveData, TimesBeyond2038AndNegativesRoundTrip) {
    // Larger than 2147483647, so a time squeezed through 32 bits on its way in or out would show.
    const std::int64_t far = 4'102'444'800; // 2100
    // Loading limits times to one day past the clock. The clock therefore has to stand near these
    // times, or they would be pulled back before the round trip is tested.
    Clock::useFixed(far + 10);
    // The zeros check that a stored 0 counts as a value and not as a missing key. Unlike exp and
    // patnum, which are raised to 0, currentnum and tutorialstate may be negative and must keep
    // their sign.
    writeSave({{"lastpattime", Value(static_cast<long long>(far))},
               {"lastspawntime", Value(static_cast<long long>(far - 5))},
               {"exp", Value(0)},
               {"patnum", Value(0)},
               {"currentnum", Value(-1)},
               {"tutorialstate", Value(-2)}});
    DataManager& dm = loaded();
    EXPECT_EQ(dm.getLastPatTime(), far);
    EXPECT_EQ(dm.getLastSpawnTime(), far - 5);
    dm.save();
    // Drops the state in memory, so that what follows can come only from the file just saved.
    DataManager::resetInstance();
    DataManager& again = loaded();
    EXPECT_EQ(again.getLastPatTime(), far);
    EXPECT_EQ(again.getLastSpawnTime(), far - 5);
    // Looks at the stored count through snapshot(), because getPatNum() adds the pats regained
    // since the last one.
    EXPECT_EQ(again.snapshot().at("patnum"), Value(0));
    EXPECT_EQ(again.getCurrentNum(), -1);
    EXPECT_EQ(again.getTutorialState(), -2);
}

// Stored values the game never writes, as a damaged or hand-edited file holds them: each is brought
// to the nearest value the game could have written, with a log line, and nothing after overflows.
TEST_F(SaveData, LoadedValuesOutsideWhatTheGameWritesAreBroughtIntoRange) {
    const double kNan = std::numeric_limits<double>::quiet_NaN();
    const long long kMin64 = std::numeric_limits<long long>::min();
    const long long kMax64 = std::numeric_limits<long long>::max();
    struct Case {
        const char* key;
        Value stored;
        long long expected;
    };
    // The latest time accepted from a file: one day past the clock. The row with kT0 + 3600 lies
    // under it and is kept, while 7e12 is cut down to it.
    const long long latest = kT0 + 24 * 60 * 60;
    // Upper ends: exp stops at 599, one below the last threshold of 600, so a loaded game is never
    // already past the end of a round; patnum stops at 3. 9.3e18 is just above the largest 64-bit
    // integer (about 9.22e18) and must land on the upper end instead of turning negative. A value
    // that is not a number becomes 0.
    const Case cases[] = {
        {"exp", Value(2147483647), 599},          {"exp", Value(600), 599},
        {"exp", Value(-5), 0},                    {"exp", Value(1e300), 599},
        {"patnum", Value(kMin64), 0},             {"patnum", Value(-2147483648LL), 0},
        {"patnum", Value(9.3e18), 3},             {"patnum", Value(1e300), 3},
        {"patnum", Value(kNan), 0},               {"patnum", Value(7), 3},
        {"lastpattime", Value(kMin64), 0},        {"lastpattime", Value(7e12), latest},
        {"lastspawntime", Value(kMin64), 0},      {"lastspawntime", Value(kMax64), latest},
        {"numstart", Value(-3), 0},               {"round", Value(kMin64), 1},
        {"round", Value(0), 1},                   {"lastpattime", Value(kT0 + 3600LL), kT0 + 3600},
    };
    for (const Case& c : cases) {
        writeSave({{c.key, c.stored}});
        // A new instance is needed for each row: the addExp() at the end of the loop can set the
        // level-up flag, which load() does not clear and which changes what getCurrentExp()
        // returns.
        DataManager::resetInstance();
        stage::Log::clear();
        DataManager& dm = loaded();
        EXPECT_EQ(dm.snapshot().at(c.key).asInt64(), c.expected) << c.key << " " << c.stored.asString();
        // The log line is expected exactly when the value was altered, so a value already in range
        // has to load silently.
        const bool changed = c.expected != c.stored.asInt64();
        EXPECT_EQ(stage::Log::contains(std::string("save file: ") + c.key), changed) << c.key;
        // The arithmetic on every value stays defined and within what the game can show.
        const int pats = dm.getPatNum();
        EXPECT_LE(pats, 3);
        // A last pat one day ahead takes 86400 / 3000 = 28 whole pats off the count, so -50 leaves
        // room while still catching a wrapped number.
        EXPECT_GE(pats, -50);
        EXPECT_GE(dm.recoveryTime(), 0);
        // The longest wait: three pats at 3000 seconds each, counted from a last pat that lies a
        // full day ahead.
        EXPECT_LE(dm.recoveryTime(), 9000 + 24 * 60 * 60);
        EXPECT_LE(dm.spawnNum(), 8 - dm.getCurrentNum());
        EXPECT_LE(dm.getLevel(), dm.getMaxLevel());
        EXPECT_GE(dm.getCurrentExp(), 0);
        // For the rows loaded as 599 this passes 600, so the round ends, exp returns to 0 and the
        // game saves itself. writeSave() at the top of the loop replaces that file.
        dm.addExp(50);
        dm.decPatNum();
        dm.incNumStart();
        EXPECT_GE(dm.getExp(), 0);
        EXPECT_GE(dm.getRound(), 1);
    }
}

TEST_F(SaveData, CountersStopAtTheEndsOfTheirRangeInsteadOfWrapping) {
    // The counters start at the very end of the int range, so one more step in the same direction
    // would overflow. exp starts at 599 to let the addExp() below finish a round while round
    // itself cannot rise.
    writeSave({{"numstart", Value(2147483647)}, {"tweetlevel", Value(2147483647)},
               {"tutorialstate", Value(2147483647)}, {"currentnum", Value(-2147483648LL)},
               {"food2currentnum", Value(2147483647)}, {"round", Value(2147483647)}, {"exp", Value(599)}});
    DataManager& dm = loaded();
    dm.incNumStart();
    dm.incTweetLevel();
    dm.incTutorialState();
    dm.decCurrentNum();
    dm.addFood2CurrentNum();
    EXPECT_EQ(dm.getNumStart(), 2147483647);
    EXPECT_EQ(dm.getTweetLevel(), 2147483647);
    EXPECT_EQ(dm.getTutorialState(), 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int, so negating that literal
    // would give a wider type.
    EXPECT_EQ(dm.getCurrentNum(), -2147483647 - 1);
    EXPECT_EQ(dm.getFood2CurrentNum(), 2147483647);
    EXPECT_EQ(dm.spawnNum(), 0); // no cabbage grows where the count cannot rise
    // 599 + 2147483647 is beyond int. The sum still has to count as passing 600: exp goes back to
    // 0 and the round stays at its maximum.
    dm.addExp(2147483647);
    EXPECT_EQ(dm.getRound(), 2147483647);
    EXPECT_EQ(dm.getExp(), 0);
}

TEST_F(SaveData, OtherValueTypesAreReadSensibly) {
    // A real is cut towards zero (3.9 gives 3), a string of digits is read as its number, and a
    // nonzero integer counts as true.
    writeSave({{"round", Value(3.9)}, {"numstart", Value("7")}, {"reviewflg", Value(1)}});
    DataManager& dm = loaded();
    EXPECT_EQ(dm.getRound(), 3);
    EXPECT_EQ(dm.getNumStart(), 7);
    EXPECT_TRUE(dm.getReviewFlg());
}

TEST_F(SaveData, UnreadableFileIsKeptAsideBeforeItIsReplaced) {
    // Cut off in the middle of an element. The 9 must not be picked up from the fragment, so round
    // falls back to 1 and the whole text is kept next to the new save.
    std::ofstream(savePath()) << "<?xml version=\"1.0\"?><plist><dict><key>round</key><integer>9";
    DataManager& dm = loaded();
    EXPECT_EQ(dm.getRound(), 1);
    dm.save();
    EXPECT_EQ(stage::FileUtils::getInstance().getStringFromFile(savePath() + ".unreadable").value_or(""),
              "<?xml version=\"1.0\"?><plist><dict><key>round</key><integer>9");
    EXPECT_EQ(stage::Plist::readDictionary(savePath()).size(), 12u);
}

TEST_F(SaveData, EachUnreadableFileIsKeptUnderItsOwnName) {
    const std::string kinds[] = {"first", "second", "third"};
    for (const std::string& text : kinds) {
        // Overwrites the good file left by the previous pass with text that is no property list.
        // The copies are numbered from the second on, so an older copy is never replaced by a
        // newer one.
        std::ofstream(savePath()) << text;
        DataManager::resetInstance();
        loaded().save();
    }
    auto& fu = stage::FileUtils::getInstance();
    EXPECT_EQ(fu.getStringFromFile(savePath() + ".unreadable").value_or(""), "first");
    EXPECT_EQ(fu.getStringFromFile(savePath() + ".unreadable.1").value_or(""), "second");
    EXPECT_EQ(fu.getStringFromFile(savePath() + ".unreadable.2").value_or(""), "third");
    EXPECT_EQ(stage::Plist::readDictionary(savePath()).size(), 12u);
}

TEST_F(SaveData, ALinkedSaveFileStaysLinkedThroughSavesAndAnUnreadableTarget) {
    const std::string real = resources_.path() + "/real.plist";
    std::ofstream(real) << "not a plist";
    std::filesystem::create_symlink(real, savePath());
    DataManager& dm = loaded();
    // Two saves are needed: the first replaces an unreadable target, the second a readable one.
    // numstart goes 0, 1, 2 along the way, and the link has to survive both.
    dm.incNumStart();
    dm.save();
    EXPECT_TRUE(std::filesystem::is_symlink(savePath()));
    // The copy is named after the file the link points to, not after the link.
    EXPECT_EQ(stage::FileUtils::getInstance().getStringFromFile(real + ".unreadable").value_or(""), "not a plist");
    dm.incNumStart();
    dm.save();
    EXPECT_TRUE(std::filesystem::is_symlink(savePath()));
    EXPECT_EQ(stage::Plist::readDictionary(real).at("numstart"), Value(2));
}

TEST_F(SaveData, ADirectoryInPlaceOfTheSaveStartsFresh) {
    std::filesystem::create_directory(savePath());
    EXPECT_EQ(loaded().getRound(), 1);
}

// What no build of the game writes, in a field it does not read or beyond a field's range, costs
// the player nothing: the progress is read, and only what the reader cannot hold (a key holding a
// NUL) starts the game afresh, with the file kept aside.
TEST_F(SaveData, ASaveHoldingWhatTheGameNeverWritesKeepsItsProgress) {
    // Built with a length, since a NUL inside a plain literal would end the text when it is turned
    // into a std::string.
    const std::string nul(1, '\0');
    auto xml = [](const std::string& entries) {
        return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>round</key><integer>4</integer>" + entries +
               "</dict></plist>";
    };
    // {round: 4, KEY: VALUE}, VALUE given encoded.
    auto binary = [](const std::string& key, const std::string& value) {
        using namespace bplist;
        // Object 0 is the dictionary, whose references list the keys first and then the values: 1
        // and 2 are "round" and the given key, 3 and 4 their values. The bytes 10 04 are a
        // one-byte integer 4, the same round as in the XML variant.
        return assemble({container(0xD, {1, 2, 3, 4}, 1), ascii("round"), ascii(key), "\x10\x04", value}, {});
    };
    // The same eight bytes mean two things: as an 8-byte integer they are signed and read as -1,
    // while behind eight zero bytes in a 16-byte integer they are 2^64 - 1. The first has to load
    // as 0, the second as 599.
    const std::string allOnes(8, '\xff');
    struct Case {
        const char* name;
        std::string doc;
        int round; // 1: started afresh
        long long exp;
    };
    // The literals are split after an escape where a hex digit such as "a" follows, as it would
    // otherwise be taken into the escape. In the last two rows exp would be 500, but the reader
    // refuses the document, so round is back at 1 and exp at 0.
    const Case cases[] = {
        {"XML, an unused string holding a NUL", xml("<key>x</key><string>a" + nul + "b</string>"), 4, 0},
        {"binary, an unused ASCII string holding a NUL", binary("x", "\x53" "a" + nul + "b"), 4, 0},
        {"binary, an unused UTF-16 string holding a NUL", binary("x", "\x62" + nul + "a" + nul + nul), 4, 0},
        {"XML, exp 2^64 - 1", xml("<key>exp</key><integer>18446744073709551615</integer>"), 4, 599},
        {"XML, exp 2^63", xml("<key>exp</key><integer>9223372036854775808</integer>"), 4, 599},
        {"binary, exp 2^64 - 1 in 16 bytes", binary("exp", "\x14" + std::string(8, '\0') + allOnes), 4, 599},
        {"XML, exp -1", xml("<key>exp</key><integer>-1</integer>"), 4, 0},
        {"binary, exp -1 in 8 bytes", binary("exp", "\x13" + allOnes), 4, 0},
        {"XML, a key holding a NUL", xml("<key>exp" + nul + "</key><integer>500</integer>"), 1, 0},
        {"binary, a key holding a NUL", binary(std::string("exp\0", 4), "\x11\x01\xf4"), 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a copy left by an earlier row would satisfy the check for a later one.
        std::filesystem::remove(savePath() + ".unreadable");
        std::ofstream(savePath(), std::ios::binary | std::ios::trunc) << c.doc;
        DataManager::resetInstance();
        DataManager& dm = loaded();
        EXPECT_EQ(dm.getRound(), c.round);
        EXPECT_EQ(dm.getExp(), c.exp);
        dm.save();
        // The copy exists exactly when the game started afresh; a save that could be read must not
        // leave one.
        EXPECT_EQ(std::filesystem::exists(savePath() + ".unreadable"), c.round == 1);
        EXPECT_EQ(stage::Plist::readDictionary(savePath()).at("round").asInt(), c.round);
    }
}

TEST_F(SaveData, FailedWriteLogsAndLeavesThePreviousFile) {
    writeSave({{"round", Value(6)}});
    const std::string before = stage::FileUtils::getInstance().getStringFromFile(savePath()).value();
    DataManager& dm = loaded();
    dm.incNumStart();
    // A file-size limit makes the write fail even for root, which ignores permissions.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // Only the soft limit is lowered. The hard limit stays, so the old value can be put back
    // without privileges.
    struct rlimit tiny = old;
    tiny.rlim_cur = 16;
    // Going over the limit raises SIGXFSZ, which ends the process by default. It has to be ignored
    // before the limit drops, and stay ignored until the limit is restored, so that the write
    // returns an error instead.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &tiny);
    dm.save();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(stage::Log::contains("write plist file failed"));
    EXPECT_EQ(stage::FileUtils::getInstance().getStringFromFile(savePath()).value(), before);
    EXPECT_EQ(dm.getNumStart(), 1); // memory keeps the change; the next save writes it
    dm.save();
    EXPECT_EQ(stage::Plist::readDictionary(savePath()).at("numstart"), Value(1));
}

// --- experience -------------------------------------------------------------------------------

struct ExpCase {
    int exp;
    // prev is the total at which the level starts, next the size of the level and current the part
    // of it already gained. For exp 450 the level runs from 300 to 600: next is 300, current 150,
    // and per is 50 percent.
    int level, prev, next, current;
    float per;
};

TEST_F(SaveData, LevelsFollowTheExperienceTable) {
    const ExpCase cases[] = {
        {0, 1, 0, 100, 0, 0.0f},
        {99, 1, 0, 100, 99, 99.0f},
        {100, 2, 100, 200, 0, 0.0f},
        {450, 3, 300, 300, 150, 50.0f},
        {599, 3, 300, 300, 299, 299.0f / 300.0f * 100.0f},
    };
    for (const auto& c : cases) {
        // The instance is not reset between rows, so the figures have to follow from the newly
        // loaded exp alone.
        writeSave({{"exp", Value(c.exp)}});
        DataManager& dm = loaded();
        EXPECT_EQ(dm.getLevel(), c.level) << c.exp;
        EXPECT_EQ(dm.getPrevExp(), c.prev) << c.exp;
        EXPECT_EQ(dm.getNextExp(), c.next) << c.exp;
        EXPECT_EQ(dm.getCurrentExp(), c.current) << c.exp;
        EXPECT_FLOAT_EQ(dm.getExpPer(), c.per) << c.exp;
        EXPECT_EQ(dm.getMaxLevel(), 3);
        EXPECT_EQ(dm.maxExp(), 600);
    }
}

struct AddCase {
    int from, gain;
    int exp, level, round;
    bool flag;
    // While the flag is set, the getters show the level just completed as full: 90 + 250 reaches
    // level 3 and shows the 200 of level 2. After a round it is 0, as level 1 has none before it.
    // Rows without the flag do not use this field.
    int nextWhileFlagged;
    bool saved;
};

TEST_F(SaveData, AddExpRaisesLevelsAndCompletesRounds) {
    // Experience beyond the last threshold is not carried over: 580 + 50 = 630 leaves 0 in the new
    // round, not 30.
    const AddCase cases[] = {
        {0, 50, 50, 1, 1, false, 100, false},   // no level gained
        {90, 20, 110, 2, 1, true, 100, false},  // one level
        {90, 250, 340, 3, 1, true, 200, false}, // two at once: one flag
        {580, 50, 0, 1, 2, true, 0, true},      // round complete, saved by itself
        {599, 1, 0, 1, 2, true, 0, true},       // exactly the last threshold
    };
    for (const auto& c : cases) {
        std::filesystem::remove(savePath());
        DataManager::resetInstance();
        DataManager& dm = *DataManager::getInstance();
        writeSave({{"exp", Value(c.from)}});
        dm.load();
        // Removed again after loading, so that a file found below can only have been written by
        // addExp() itself.
        std::filesystem::remove(savePath());
        dm.addExp(c.gain);
        EXPECT_EQ(dm.getExp(), c.exp) << c.from << "+" << c.gain;
        EXPECT_EQ(dm.getLevel(), c.level) << c.from << "+" << c.gain;
        EXPECT_EQ(dm.getRound(), c.round) << c.from << "+" << c.gain;
        EXPECT_EQ(dm.levelUp(), c.flag) << c.from << "+" << c.gain;
        if (c.flag) {
            EXPECT_EQ(dm.getNextExp(), c.nextWhileFlagged);
            EXPECT_EQ(dm.getCurrentExp(), c.nextWhileFlagged);
            EXPECT_FLOAT_EQ(dm.getExpPer(), 100.0f);
        }
        EXPECT_EQ(std::filesystem::exists(savePath()), c.saved) << c.from << "+" << c.gain;
        dm.resetLevelUp();
        EXPECT_FALSE(dm.levelUp());
    }
    EXPECT_TRUE(stage::Log::contains("===maxexp 600"));
    EXPECT_TRUE(stage::Log::contains("=========reset"));
}

TEST_F(SaveData, TheLastLevelsSizeIsWhatTheRoundsEndCompletes) {
    const struct {
        std::string table; // "" keeps the fixture's 100, 300, 600
        // The last threshold minus the one before it: 600 - 300 = 300. A single threshold counts
        // from 0, and an unreadable table gives 0. The row with the empty string has to stay
        // first, because nothing puts the fixture's table back after a later row replaces it.
        int size;
    } cases[] = {{"", 300}, {"<integer>50</integer>", 50}, {"garbage", 0}};
    for (const auto& c : cases) {
        DataManager::resetInstance();
        if (c.table == "garbage") {
            std::ofstream(resources_.path() + "/exp.plist") << "not a plist";
        } else if (!c.table.empty()) {
            writeExpTable(c.table);
        }
        EXPECT_EQ(DataManager::getInstance()->getLastLevelSize(), c.size) << c.table;
    }
}

TEST_F(SaveData, ABrokenExperienceTableKeepsLevelOneAndNeverEndsARound) {
    // One bad entry spoils the whole table: in the last two rows the 100 is fine, but 2^40 and
    // 2^31 do not fit an int, and even level 2 is then out of reach.
    for (const std::string table :
         {"missing", "<string>x</string>", "garbage", "<integer>300</integer><integer>100</integer>",
          "<integer>100</integer><integer>100</integer><integer>300</integer>", // a level of no size
          "<integer>100</integer><integer>1099511627776</integer>",
          "<integer>100</integer><integer>2147483648</integer>"}) {
        DataManager::resetInstance();
        stage::Log::clear();
        std::filesystem::remove(resources_.path() + "/exp.plist");
        if (table == "garbage") {
            std::ofstream(resources_.path() + "/exp.plist") << "not a plist";
        } else if (table != "missing") {
            writeExpTable(table);
        }
        DataManager& dm = *DataManager::getInstance();
        for (int i = 0; i < 5; ++i) {
            // 5000 in total, well past the plausible thresholds in these tables, so a table used
            // in part would show up as a higher level.
            dm.addExp(1000);
        }
        EXPECT_EQ(dm.getLevel(), 1) << table;
        EXPECT_EQ(dm.getRound(), 1) << table;
        EXPECT_FALSE(dm.levelUp()) << table;
        EXPECT_EQ(dm.getExpPer(), 0.0f);
        // A completed round saves by itself, so a file here would mean that one had ended.
        EXPECT_FALSE(std::filesystem::exists(savePath())) << table;
        // The table is reported once, not again on each of the five addExp() calls. Clearing the
        // log before the instance is created keeps earlier rows out of the count.
        int lines = 0;
        for (const auto& l : stage::Log::recent()) {
            lines += l.find("exp.plist") != std::string::npos;
        }
        EXPECT_EQ(lines, 1) << table;
    }
}

TEST(ShippedExperienceTable, HasTenAscendingLevels) {
    const auto table = stage::Plist::readDictionary(std::string(USAGI_RESOURCES_DIR) + "/exp.plist");
    const auto& exp = table.at("exp").asValueVector();
    ASSERT_EQ(exp.size(), 10u);
    for (size_t i = 1; i < exp.size(); ++i) {
        // Strictly ascending, because a repeated threshold makes a level of no size and gets the
        // table refused.
        EXPECT_LT(exp[i - 1].asInt64(), exp[i].asInt64());
    }
}

// --- pats and spawning ---------------------------------------------------------------------------

TEST_F(SaveData, PatsComeBackEveryFiftyMinutes) {
    DataManager& dm = loaded();
    EXPECT_EQ(dm.getPatNum(), 3);
    EXPECT_EQ(dm.recoveryTime(), 0);
    dm.decPatNum(); // from a full allowance at T
    EXPECT_EQ(dm.getLastPatTime(), kT0);
    // A pat takes 3000 seconds to return. One second short there are still 2 with 1 second to go,
    // and a long absence does not push the count above 3.
    struct {
        std::int64_t at;
        int pats;
        std::int64_t recovery;
    } const steps[] = {{kT0 + 2999, 2, 1}, {kT0 + 3000, 3, 0}, {kT0 + 100000, 3, 0}};
    for (const auto& s : steps) {
        Clock::set(s.at);
        EXPECT_EQ(dm.getPatNum(), s.pats) << s.at - kT0;
        EXPECT_EQ(dm.recoveryTime(), s.recovery) << s.at - kT0;
    }
}

TEST_F(SaveData, PatsInARowCarryTheRunningPeriodOver) {
    DataManager& dm = loaded();
    // Only a pat from a full allowance starts the period. The later ones leave the start at kT0,
    // so at kT0 + 20 the wait is 3 * 3000 - 20 = 8980.
    for (const int dt : {0, 10, 20}) {
        Clock::set(kT0 + dt);
        dm.decPatNum();
        EXPECT_EQ(dm.getLastPatTime(), kT0);
    }
    EXPECT_EQ(dm.getPatNum(), 0);
    EXPECT_EQ(dm.recoveryTime(), 8980);
    dm.decPatNum(); // nothing left: nothing changes
    EXPECT_EQ(dm.getPatNum(), 0);
    EXPECT_EQ(dm.getLastPatTime(), kT0);
    // 4500 seconds give one pat back and leave 1500 running. Using that pat moves the start
    // forward by the one full period, to kT0 + 3000, and not to the present, so the next pat is
    // due at kT0 + 6000.
    Clock::set(kT0 + 4500);
    EXPECT_EQ(dm.getPatNum(), 1);
    dm.decPatNum();
    EXPECT_EQ(dm.getPatNum(), 0);
    EXPECT_EQ(dm.getLastPatTime(), kT0 + 3000);
    Clock::set(kT0 + 6000);
    EXPECT_EQ(dm.getPatNum(), 1);
    dm.recoveryPatNum();
    EXPECT_EQ(dm.getPatNum(), 3);
    EXPECT_EQ(dm.recoveryTime(), 0);
}

TEST_F(SaveData, APatAtARecoveryBoundaryReadsTheClockOnce) {
    // One pat left, the second one due at kT0 + 3000; the clock ticks a second on every read, so
    // a second reading inside one operation would see the boundary crossed and drop a pat.
    writeSave({{"patnum", Value(1)}, {"lastpattime", Value(static_cast<long long>(kT0))}});
    DataManager& dm = loaded();
    Clock::set(kT0 + 2999);
    Clock::setStepPerRead(1);
    dm.decPatNum();
    Clock::useFixed(kT0 + 3001);
    EXPECT_EQ(dm.getPatNum(), 1) << "the pat regained at the boundary is kept";
    EXPECT_EQ(dm.getLastPatTime(), kT0);
    Clock::set(kT0 + 8999); // a second before the allowance is full again
    Clock::setStepPerRead(1);
    // Two readings would differ by a second and give 0 here.
    EXPECT_EQ(dm.recoveryTime(), 1);
    // The step belongs to the shared clock and not to this test's data, so it is set back before
    // leaving.
    Clock::setStepPerRead(0);
}

TEST_F(SaveData, ClockSetBackGivesFewerPatsUntilItCatchesUp) {
    writeSave({{"patnum", Value(1)}, {"lastpattime", Value(static_cast<long long>(kT0))}});
    DataManager& dm = loaded();
    // Negative elapsed time counts in whole periods cut towards zero: -3000 takes one pat off,
    // -6001 takes two, giving 1 - 2 = -1. Using a pat below zero changes nothing, so the full
    // allowance returns once the clock is right.
    Clock::set(kT0 - 3000);
    EXPECT_EQ(dm.getPatNum(), 0);
    Clock::set(kT0 - 6001);
    EXPECT_EQ(dm.getPatNum(), -1);
    dm.decPatNum();
    EXPECT_EQ(dm.getPatNum(), -1);
    Clock::set(kT0 + 100000);
    EXPECT_EQ(dm.getPatNum(), 3);
}

TEST_F(SaveData, CabbagesGrowOneAMinuteUpToEight) {
    struct {
        int onMeadow;
        std::int64_t ago;
        // The result is the whole minutes passed, limited to the room left under 8: 7 cabbages
        // after 180 seconds give 1, not 3, and 59 seconds give none. A spawn time 120 seconds
        // ahead gives -2, so callers have to expect a negative number.
        int spawn;
    } const cases[] = {{3, 180, 3}, {7, 180, 1}, {8, 180, 0}, {3, 59, 0}, {0, 6000, 8}, {3, -120, -2}};
    for (const auto& c : cases) {
        writeSave({{"currentnum", Value(c.onMeadow)},
                   {"lastspawntime", Value(static_cast<long long>(kT0 - c.ago))}});
        DataManager& dm = loaded();
        EXPECT_EQ(dm.spawnNum(), c.spawn) << c.onMeadow << " cabbages, " << c.ago << " s ago";
    }
}
