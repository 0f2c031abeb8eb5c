// The file layer closes every descriptor it opens, whichever call fails, and never opens what is
// not a regular file. A leak shows twice: in the calls the fault seam records (an open or a
// temporary file without its close) and in the process's own table of descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>

#include "GameFixture.h"
#include "TempDir.h"
#include "stage/io/FileFaults.h"
#include "stage/io/FileUtils.h"

namespace fs = std::filesystem;
using stage::FileFaults;
using stage::FileUtils;
using stage::Log;
using Op = FileFaults::Op;

namespace {
int openDescriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) {
        ++n;
    }
    return n;
}

// Every file or directory opened in `calls` is closed after it, once, before the next is opened.
void expectEveryOpenClosed(const std::vector<FileFaults::Call>& calls) {
    int files = 0, dirs = 0;
    std::string trace;
    for (const FileFaults::Call& c : calls) {
        trace += std::string(FileFaults::name(c.op)) + (c.failed ? "(failed) " : " ");
    }
    for (const FileFaults::Call& c : calls) {
        const bool opened = !c.failed && (c.op == Op::Open || c.op == Op::TempFile || c.op == Op::OpenDir);
        if (opened) {
            int& n = c.op == Op::OpenDir ? dirs : files;
            EXPECT_EQ(n, 0) << "opened again before closing; calls: " << trace;
            ++n;
        } else if (c.op == Op::Close || c.op == Op::CloseDir) {
            // A failing close still releases the descriptor.
            int& n = c.op == Op::CloseDir ? dirs : files;
            EXPECT_EQ(n, 1) << "closed what is not open; calls: " << trace;
            --n;
        }
    }
    EXPECT_EQ(files, 0) << "a file left open; calls: " << trace;
    EXPECT_EQ(dirs, 0) << "a directory left open; calls: " << trace;
}

std::string contentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int temporaryFilesIn(const std::string& dir) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        n += FileUtils::isTemporaryName(e.path().filename().string()) ? 1 : 0;
    }
    return n;
}

class FullDisk : public GameFixture {};
} // namespace

// Each call of an atomic write failed in turn: the descriptors are all closed, the old file stays
// unless the rename went through, and the temporary file is gone.
TEST(FileDescriptors, AnAtomicWriteClosesWhatItOpenedWhicheverCallFails) {
    TempDir dir;
    const std::string path = dir.path() + "/data.plist";
    std::ofstream(path) << "old";
    std::vector<FileFaults::Call> sequence;
    {
        FileFaults faults;
        ASSERT_TRUE(FileUtils::writeFileAtomically(path, std::string("new")));
        sequence = faults.calls();
    }
    // The whole sequence, so that a step dropped or reordered shows here before its failures do.
    std::vector<Op> ops;
    for (const auto& c : sequence) {
        ops.push_back(c.op);
    }
    ASSERT_EQ(ops, (std::vector<Op>{Op::TempFile, Op::Write, Op::Sync, Op::Close, Op::Rename, Op::OpenDir,
                                    Op::SyncDir, Op::CloseDir}));
    // Bytes that differ along the file, so that a write resumed at the wrong place shows.
    std::string payload;
    for (int i = 0; i < 4096; ++i) {
        payload += static_cast<char>('a' + i % 23);
    }
    for (const bool shortWrite : {false, true}) {
        for (std::size_t nth = 1; nth <= sequence.size(); ++nth) {
            const Op op = sequence[nth - 1].op;
            if (shortWrite && op != Op::Write) {
                continue;
            }
            SCOPED_TRACE(std::string("failing ") + FileFaults::name(op) + (shortWrite ? " after half" : ""));
            std::ofstream(path, std::ios::trunc) << "old";
            const int before = openDescriptors();
            bool written = false;
            std::vector<FileFaults::Call> calls;
            {
                FileFaults faults;
                faults.failAt(static_cast<int>(nth), ENOSPC, FileFaults::Mode::Once, shortWrite);
                written = FileUtils::writeFileAtomically(path, payload);
                calls = faults.calls();
            }
            expectEveryOpenClosed(calls);
            EXPECT_EQ(openDescriptors(), before);
            // A short write is a write that goes on with the rest; a failed one ends the write.
            const bool renamed = shortWrite || op == Op::OpenDir || op == Op::SyncDir || op == Op::CloseDir;
            EXPECT_EQ(written, renamed);
            EXPECT_EQ(contentsOf(path), renamed ? payload : "old");
            EXPECT_EQ(temporaryFilesIn(dir.path()), 0);
            if (!renamed && op != Op::TempFile) {
                // The descriptor is closed before the temporary file goes.
                std::ptrdiff_t closedAt = -1, unlinkedAt = -1;
                for (std::size_t i = 0; i < calls.size(); ++i) {
                    closedAt = calls[i].op == Op::Close ? static_cast<std::ptrdiff_t>(i) : closedAt;
                    unlinkedAt = calls[i].op == Op::Unlink ? static_cast<std::ptrdiff_t>(i) : unlinkedAt;
                }
                EXPECT_GE(closedAt, 0);
                EXPECT_GT(unlinkedAt, closedAt);
            }
        }
    }
}

// Reading: a failed read closes the file; a failed close loses nothing that was read.
TEST(FileDescriptors, AReadClosesTheFileWhicheverCallFails) {
    TempDir dir;
    const std::string path = dir.path() + "/sheet.plist";
    std::ofstream(path) << std::string(70000, 'r'); // more than one read's worth
    struct Case {
        int nth;
        Op op;
        bool read;
        const char* logged;
    };
    const Case cases[] = {
        {1, Op::Open, false, "cannot open"},
        {2, Op::Read, false, "cannot read"},
        {3, Op::Read, false, "cannot read"}, // the second read
        {5, Op::Close, true, "closing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FileFaults::name(c.op) + std::string(" ") + std::to_string(c.nth));
        Log::clear();
        const int before = openDescriptors();
        std::optional<std::vector<std::uint8_t>> data;
        {
            FileFaults faults;
            faults.failAt(c.nth, EIO);
            data = FileUtils::getInstance().getDataFromFile(path);
            ASSERT_GE(faults.count(), c.nth);
            EXPECT_EQ(faults.calls()[c.nth - 1].op, c.op);
            expectEveryOpenClosed(faults.calls());
        }
        EXPECT_EQ(openDescriptors(), before);
        EXPECT_EQ(data.has_value(), c.read);
        if (data) {
            EXPECT_EQ(data->size(), 70000u);
        }
        EXPECT_TRUE(Log::contains(c.logged)) << (Log::recent().empty() ? "" : Log::recent().back());
    }
}

// A device or a pipe in a file's place is refused by a look at it, never by opening it: opening a
// pipe waits for a writer, and opening a device may do anything.
TEST(FileDescriptors, ADeviceOrAPipeIsRefusedBeforeItIsOpened) {
    TempDir dir;
    const std::string pipe = dir.path() + "/pipe.plist";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir.path() + "/linked.plist");
    auto& fu = FileUtils::getInstance();
    for (const std::string& name : std::vector<std::string>{"/dev/zero", "/dev/null", pipe, dir.path() + "/linked.plist"}) {
        SCOPED_TRACE(name);
        Log::clear();
        FileFaults faults;
        EXPECT_FALSE(fu.getDataFromFile(name).has_value());
        EXPECT_EQ(faults.count(), 0) << "opened: " << FileFaults::name(faults.calls()[0].op);
        EXPECT_TRUE(Log::contains("is not a regular file"));
    }
}

// A save that fails at every frame, as on a full disk, is tried again at each of them; none of the
// tries keeps a descriptor or leaves a temporary file.
TEST_F(FullDisk, ASaveRetriedEveryFrameOnAFullDiskLeaksNothing) {
    stageLayer();
    DataManager& dm = *DataManager::getInstance();
    dm.save();
    stage::Headless::frames(1);
    const int before = openDescriptors();
    FileFaults faults;
    dm.incNumStart();
    int writesFailed = 0;
    // Every write fails, as on a full disk once the temporary file is made.
    faults.failEvery(Op::Write, ENOSPC);
    for (int frame = 0; frame < 40; ++frame) {
        if (frame == 0) {
            dm.save();
        } else {
            stage::Headless::frames(1);
        }
        ASSERT_TRUE(dm.hasUnsavedChanges()) << frame;
        for (const auto& c : faults.calls()) {
            writesFailed += c.failed && c.op == Op::Write ? 1 : 0;
        }
        expectEveryOpenClosed(faults.calls());
        faults.clear();
        faults.failEvery(Op::Write, ENOSPC);
    }
    EXPECT_EQ(writesFailed, 40) << "a try at every frame";
    faults.clear();
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(temporaryFilesIn(data_.path()), 0);
    // Room again: the next frame saves.
    stage::Headless::frames(1);
    EXPECT_FALSE(dm.hasUnsavedChanges());
}

// A call interrupted by a signal is made again, not taken for a failure; a missing file is no
// news for the log (a first start has none), and a written file has the usual rights, not those
// of the temporary file it was.
TEST(FileDescriptors, InterruptedCallsAreMadeAgainAndAMissingFileIsQuiet) {
    TempDir dir;
    const std::string path = dir.path() + "/data.plist";
    {
        FileFaults faults;
        faults.failAt(2, EINTR); // the write
        ASSERT_TRUE(FileUtils::writeFileAtomically(path, std::string("whole")));
        EXPECT_EQ(faults.calls()[1].op, Op::Write);
        EXPECT_EQ(faults.calls()[2].op, Op::Write);
    }
    EXPECT_EQ(contentsOf(path), "whole");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    {
        FileFaults faults;
        faults.failAt(2, EINTR); // the first read
        const auto data = FileUtils::getInstance().getStringFromFile(path);
        EXPECT_EQ(data.value_or(""), "whole");
    }
    Log::clear();
    EXPECT_FALSE(FileUtils::getInstance().getDataFromFile(dir.path() + "/absent.plist").has_value());
    EXPECT_TRUE(Log::recent().empty()) << Log::recent().front();
}

// A temporary file whose removal failed is removed before the next write, so that none outlives it.
TEST(FileDescriptors, ATemporaryFileLeftByAFailedRemovalGoesWithTheNextWrite) {
    TempDir dir;
    const std::string path = dir.path() + "/data.plist";
    {
        FileFaults faults;
        faults.failEvery(Op::Write, ENOSPC);
        faults.failAt(4, EIO); // the removal after the failed write and its close
        EXPECT_FALSE(FileUtils::writeFileAtomically(path, std::string("lost")));
        ASSERT_EQ(faults.calls()[3].op, Op::Unlink);
    }
    EXPECT_EQ(temporaryFilesIn(dir.path()), 1);
    ASSERT_TRUE(FileUtils::writeFileAtomically(dir.path() + "/other.plist", std::string("x")));
    EXPECT_EQ(temporaryFilesIn(dir.path()), 0);
}

TEST(FileDescriptors, OnlyTheTemporaryFilesOwnNamesAreTakenForThem) {
    struct Case {
        const char* name;
        bool temporary;
    };
    const Case cases[] = {
        {".data.plist.tmp.a1B2c3", true}, {".x.tmp.ABCDEF", true},         {".data.plist.tmp.a1B2c", false},
        {".data.plist.tmp.a1B2c3d", false}, {"data.plist.tmp.a1B2c3", false}, {"..tmp.abcdef", false},
        {".tmp.abcdef", false},           {".data.plist", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileUtils::isTemporaryName(c.name), c.temporary) << c.name;
    }
}

// Links are followed to the end of their chain: the data lands in the file, every link stays.
TEST(FileDescriptors, AWriteThroughAChainOfLinksReplacesTheFileAtItsEnd) {
    TempDir dir;
    fs::create_directory(dir.path() + "/real");
    std::ofstream(dir.path() + "/real/data.plist") << "old";
    fs::create_symlink("real/data.plist", dir.path() + "/second.plist");
    fs::create_symlink("second.plist", dir.path() + "/data.plist");
    ASSERT_TRUE(FileUtils::writeFileAtomically(dir.path() + "/data.plist", std::string("new")));
    EXPECT_TRUE(fs::is_symlink(dir.path() + "/data.plist"));
    EXPECT_TRUE(fs::is_symlink(dir.path() + "/second.plist"));
    EXPECT_EQ(contentsOf(dir.path() + "/real/data.plist"), "new");
}
