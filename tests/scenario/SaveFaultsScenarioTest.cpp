// A short session on the meadow, played again with each file operation it makes failing in turn:
// whatever fails, the game goes on, the save on disk is always one whole state, the failure is in
// the log, and the next save makes the change good.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "MeadowFixture.h"
#include "SaveKeys.h"
#include "stage/io/FileFaults.h"

namespace fs = std::filesystem;
using stage::FileFaults;
using stage::Headless;
using stage::Value;
using stage::ValueMap;

namespace {
class SaveFaultsScenario : public MeadowFixture {
protected:
    std::string savePath() const { return data_.path() + "/data.plist"; }

    // The saved fields as memory holds them.
    ValueMap inMemory() const {
        ValueMap all = data().snapshot(), out;
        for (const char* key : kSaveKeys) {
            out[key] = all[key];
        }
        return out;
    }
    // The save file as it is on disk, read without the file layer, so that the test's own looks
    // neither count as the session's operations nor fail.
    ValueMap onDisk() const {
        std::ifstream in(savePath(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto v = stage::Plist::parse(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        return v && v->isMap() ? v->asValueMap() : ValueMap{};
    }
    std::vector<std::string> leftOver() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(data_.path())) {
            const std::string name = e.path().filename().string();
            if (stage::FileUtils::isTemporaryName(name) || name.find(".unreadable") != std::string::npos) {
                out.push_back(name);
            }
        }
        return out;
    }

    void freshStart() {
        restart();
        for (const auto& e : fs::directory_iterator(data_.path())) {
            fs::remove_all(e.path());
        }
        startOnEmptyMeadow({});
        ASSERT_NE(game(), nullptr);
    }

    // Three pats, a trip to the background and back, a pat: one frame at a time, and after each
    // the file on disk must be the state before or the state memory holds now.
    void playSession() {
        ValueMap disk = onDisk();
        int frames = 0;
        auto frame = [&] {
            Headless::frames(1);
            ++frames;
            const ValueMap now = onDisk();
            EXPECT_TRUE(now == disk || now == inMemory()) << "frame " << frames << ": a state that was never saved";
            EXPECT_EQ(now.size(), 12u) << "frame " << frames;
            disk = now;
        };
        auto pat = [&] {
            tapAt(inside(game()->getRabbit()));
            for (int i = 0; i < 20; ++i) {
                frame();
            }
        };
        pat();
        pat();
        Headless::background();
        Headless::foreground();
        frame();
        pat();
        pat();
    }

};
} // namespace

TEST_F(SaveFaultsScenario, EveryFileOperationOfTheSavesMayFailOnceOrForGood) {
    // The operations of the session, counted and checked for their order once without a fault.
    freshStart();
    int operations = 0;
    {
        FileFaults faults;
        playSession();
        operations = faults.count();
        const auto& calls = faults.calls();
        int saves = 0;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].op != FileFaults::Op::Rename || calls[i].path != savePath()) {
                continue;
            }
            ++saves;
            // The data reaches storage before the rename makes it the save, and the directory after.
            std::size_t made = i;
            while (made > 0 && calls[made].op != FileFaults::Op::TempFile) {
                --made;
            }
            bool flushed = false;
            for (std::size_t k = made; k < i; ++k) {
                flushed = flushed || calls[k].op == FileFaults::Op::Sync;
            }
            EXPECT_TRUE(flushed) << "save " << saves << ": renamed before its data was flushed";
            ASSERT_LT(i + 2, calls.size());
            EXPECT_EQ(calls[i + 1].op, FileFaults::Op::OpenDir);
            EXPECT_EQ(calls[i + 2].op, FileFaults::Op::SyncDir) << "save " << saves << ": directory not flushed";
        }
        EXPECT_GE(saves, 4);
    }
    ASSERT_GT(operations, 20);

    struct Mode {
        const char* name;
        int error;
        FileFaults::Mode mode;
        bool shortWrite;
    };
    const Mode modes[] = {{"once", EIO, FileFaults::Mode::Once, false},
                          {"from then on, short write", ENOSPC, FileFaults::Mode::FromThenOn, true}};
    for (const Mode& m : modes) {
        for (int n = 1; n <= operations; ++n) {
            SCOPED_TRACE(std::string(m.name) + ", operation " + std::to_string(n));
            freshStart();
            stage::Log::clear();
            {
                FileFaults faults;
                faults.failAt(n, m.error, m.mode, m.shortWrite);
                playSession();
                ASSERT_GE(faults.count(), n);
                const FileFaults::Call& failed = faults.calls()[static_cast<std::size_t>(n - 1)];
                ASSERT_TRUE(failed.failed);
                EXPECT_TRUE(stage::Log::contains(std::strerror(m.error)))
                    << FileFaults::name(failed.op) << " " << failed.path << " failed without a log line";
            }
            // The fault is over: the next frame's save makes every change good.
            Headless::frames(2);
            EXPECT_FALSE(data().hasUnsavedChanges());
            EXPECT_EQ(onDisk(), inMemory());
            EXPECT_EQ(leftOver(), std::vector<std::string>{});
        }
    }
}
