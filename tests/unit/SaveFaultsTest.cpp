// What stands in the place of the save and the settings, and what the file layer does when one of
// its calls fails: nothing blocks, nothing is lost, every failure is logged, and a failed save is
// made good.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "AppShell.h"
#include "GameFixture.h"
#include "stage/io/FileFaults.h"
#include "stage/io/Plist.h"

namespace fs = std::filesystem;
using stage::FileFaults;
using stage::Log;
using stage::Plist;
using stage::Value;

namespace {
enum class Thing { Directory, Pipe, Damaged };

void makeThing(Thing t, const std::string& path) {
    switch (t) {
    case Thing::Directory:
        fs::create_directory(path);
        std::ofstream(path + "/inside") << "kept";
        break;
    case Thing::Pipe:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        break;
    case Thing::Damaged:
        std::ofstream(path) << "<plist><dict><key>round";
        break;
    }
}

bool isThing(Thing t, const std::string& path) {
    switch (t) {
    case Thing::Directory:
        return fs::is_directory(path) && fs::exists(path + "/inside");
    case Thing::Pipe:
        return fs::is_fifo(path);
    case Thing::Damaged:
        return stage::FileUtils::getInstance().getStringFromFile(path).value_or("") == "<plist><dict><key>round";
    }
    return false;
}

// Runs `body`; should it not return within a minute, opens `pipe` for writing, which releases a
// reader stuck in open(), and reports the hang.
bool returnsWithoutBlocking(const std::string& pipe, const std::function<void()>& body) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false, hung = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(m);
        if (!cv.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) {
            hung = true;
            lock.unlock();
            const int fd = ::open(pipe.c_str(), O_WRONLY);
            if (fd >= 0) {
                ::close(fd);
            }
        }
    });
    body();
    {
        const std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_one();
    watchdog.join();
    return !hung;
}

class SaveFaults : public GameFixture {
protected:
    std::string savePath() const { return data_.path() + "/data.plist"; }
    std::string settingsPath() const { return data_.path() + "/UserDefault.plist"; }
    Value savedField(const char* key) const {
        const auto dict = Plist::readDictionary(savePath());
        const auto it = dict.find(key);
        return it == dict.end() ? Value() : it->second;
    }
};
} // namespace

TEST_F(SaveFaults, WhateverStandsInTheSavesOrTheSettingsPlaceIsKeptAsideAndNeverBlocks) {
    for (const Thing thing : {Thing::Directory, Thing::Pipe, Thing::Damaged}) {
        SCOPED_TRACE(static_cast<int>(thing));
        for (const std::string& path : {savePath(), settingsPath()}) {
            // Twice: the second one is kept beside the first, never over it.
            for (const std::string kept : {".unreadable", ".unreadable.1"}) {
                makeThing(thing, path);
                const bool isSave = path == savePath();
                ASSERT_TRUE(returnsWithoutBlocking(path, [&] {
                    DataManager::resetInstance();
                    stage::UserDefault::getInstance().reload();
                    DataManager& dm = *DataManager::getInstance();
                    dm.load();
                    EXPECT_EQ(stage::UserDefault::getInstance().getIntegerForKey("keysound", 1), 1);
                    dm.incNumStart();
                    if (isSave) {
                        dm.save();
                    } else {
                        stage::UserDefault::getInstance().setIntegerForKey("keysound", 0);
                        EXPECT_TRUE(stage::UserDefault::getInstance().flush());
                    }
                })) << "blocked on " << path;
                EXPECT_TRUE(isThing(thing, path + kept)) << path + kept;
                if (isSave) {
                    EXPECT_EQ(savedField("numstart"), Value(1));
                    EXPECT_FALSE(DataManager::getInstance()->hasUnsavedChanges());
                } else {
                    stage::UserDefault::getInstance().reload();
                    EXPECT_EQ(stage::UserDefault::getInstance().getIntegerForKey("keysound", 1), 0);
                }
                fs::remove(path);
            }
            fs::remove_all(path + ".unreadable");
            fs::remove_all(path + ".unreadable.1");
        }
    }
}

TEST_F(SaveFaults, AWriteFlushesTheDataBeforeTheRenameAndTheDirectoryAfterIt) {
    FileFaults faults;
    ASSERT_TRUE(stage::FileUtils::writeFileAtomically(savePath(), std::string("state")));
    std::vector<std::string> order;
    for (const FileFaults::Call& c : faults.calls()) {
        order.push_back(FileFaults::name(c.op));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"mkstemp", "write", "fsync", "close", "rename", "open directory",
                                               "fsync directory", "close directory"}));
    EXPECT_EQ(faults.calls()[5].path, data_.path());
}

TEST_F(SaveFaults, AFailedDirectoryFlushIsLoggedAndTheWriteStillCounts) {
    for (const int at : {6, 7}) { // opening the directory, flushing it
        FileFaults faults;
        faults.failAt(at, EIO);
        Log::clear();
        EXPECT_TRUE(stage::FileUtils::writeFileAtomically(savePath(), std::to_string(at)));
        EXPECT_EQ(stage::FileUtils::getInstance().getStringFromFile(savePath()).value_or(""), std::to_string(at));
        EXPECT_TRUE(Log::contains("but cannot open its directory to flush it") ||
                    Log::contains("but flushing its directory failed"))
            << at;
    }
}

TEST_F(SaveFaults, AFailedSaveIsTriedAgainAtTheNextFrameUntilOneSucceeds) {
    stageLayer();
    DataManager& dm = *DataManager::getInstance();
    dm.save();
    {
        FileFaults faults;
        faults.failAt(1, ENOSPC, FileFaults::Mode::FromThenOn);
        dm.incNumStart();
        dm.save();
        EXPECT_TRUE(Log::contains("write plist file failed"));
        EXPECT_TRUE(dm.hasUnsavedChanges());
        stage::Headless::frames(3); // every retry fails as well
        EXPECT_TRUE(dm.hasUnsavedChanges());
    }
    // The file is older than memory: a load before the retry keeps the change.
    EXPECT_EQ(savedField("numstart"), Value(0));
    dm.load();
    EXPECT_EQ(dm.getNumStart(), 1);
    stage::Headless::frames(1);
    EXPECT_FALSE(dm.hasUnsavedChanges());
    EXPECT_EQ(savedField("numstart"), Value(1));
}

// A save that keeps failing is tried again every frame: without the debug log, a full disk is told
// once (the file layer's reason, then the game's line) and its end once, not three lines a frame.
TEST_F(SaveFaults, ASaveFailingFrameAfterFrameIsToldOnceAndSoIsItsRecovery) {
    stageLayer();
    DataManager& dm = *DataManager::getInstance();
    dm.save();
    Log::setDebug(false);
    Log::clear();
    {
        FileFaults faults;
        faults.failAt(1, ENOSPC, FileFaults::Mode::FromThenOn);
        dm.incNumStart();
        dm.save();
        stage::Headless::frames(30);
        EXPECT_TRUE(dm.hasUnsavedChanges());
    }
    stage::Headless::frames(1);
    const std::vector<std::string> lines = Log::recent();
    Log::setDebug(true);
    EXPECT_FALSE(dm.hasUnsavedChanges());
    // The file layer says why: the old save cannot be read back, nor a new one made.
    ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
    EXPECT_NE(lines[0].find("files: cannot open"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("files: cannot create a temporary file"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "write plist file failed");
    EXPECT_EQ(lines[3], "save file written again after 31 failed attempts");
}

TEST_F(SaveFaults, AFailedSaveIsTriedOnceMoreWhenTheGameGoesToTheBackgroundOrEnds) {
    for (const bool background : {true, false}) {
        stage::Headless::reset();
        stage::Headless::setUp({{768, 1024}, kEpoch});
        AppShell* shell = AppShell::nativeStart();
        DataManager& dm = *DataManager::getInstance();
        {
            FileFaults faults;
            faults.failAt(1, EIO, FileFaults::Mode::FromThenOn);
            dm.incNumStart();
            dm.save();
        }
        ASSERT_TRUE(dm.hasUnsavedChanges());
        // No frame runs in between: the loop is stopped, or the program is ending.
        if (background) {
            shell->applicationDidEnterBackground();
        } else {
            AppShell::destroy();
        }
        EXPECT_EQ(savedField("numstart"), Value(background ? 1 : 2)) << background;
        if (background) {
            AppShell::destroy();
        }
    }
}

TEST_F(SaveFaults, WhereLinksAreRefusedADamagedSaveIsKeptAsideByARenameThatOverwritesNothing) {
#if !defined(__GLIBC__)
    GTEST_SKIP() << "the case goes through renameat2 being unsupported first";
#endif
    // A system without renameat2 whose file system refuses hard links, as the browser's does.
    for (const int refusal : {EMLINK, EPERM, ENOSYS, EXDEV}) {
        SCOPED_TRACE(refusal);
        std::ofstream(savePath()) << "garbage";
        std::ofstream(savePath() + ".unreadable") << "kept earlier";
        Log::clear();
        DataManager::resetInstance();
        DataManager& dm = *DataManager::getInstance();
        dm.load();
        EXPECT_TRUE(Log::contains("data.plist is unreadable (7 bytes); the game starts afresh"));
        dm.incNumStart();
        {
            FileFaults faults;
            // Two tries: the first kept name is taken, the second is free.
            faults.failNext(FileFaults::Op::Rename, ENOSYS, 2);
            faults.failNext(FileFaults::Op::Link, refusal, 2);
            dm.save();
        }
        auto& fu = stage::FileUtils::getInstance();
        EXPECT_EQ(fu.getStringFromFile(savePath() + ".unreadable").value_or(""), "kept earlier");
        EXPECT_EQ(fu.getStringFromFile(savePath() + ".unreadable.1").value_or(""), "garbage");
        EXPECT_TRUE(Log::contains("save file was unreadable; kept it as"));
        EXPECT_EQ(savedField("numstart"), Value(1));
        fs::remove(savePath() + ".unreadable");
        fs::remove(savePath() + ".unreadable.1");
    }
    // Any other failure of the link is reported, not papered over by a rename.
    std::ofstream(savePath()) << "garbage";
    {
        FileFaults faults;
        faults.failNext(FileFaults::Op::Rename, ENOSYS, 1);
        faults.failNext(FileFaults::Op::Link, EIO, 1);
        EXPECT_EQ(stage::FileUtils::moveAside(savePath()), "");
    }
    EXPECT_TRUE(Log::contains("cannot move"));
    EXPECT_FALSE(fs::exists(savePath() + ".unreadable"));
}
