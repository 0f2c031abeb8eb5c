// The usagi program replaying a recording: the whole of it, up to a frame, with a script after it;
// a recording cut off mid-write; and damaged recordings, refused with a line that says what is wrong.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "DumpBoxes.h"
#include "GameTags.h"
#include "RunProgram.h"
#include "SampleRecording.h"
#include "ScreenFit.h"
#include "TarFile.h"
#include "TempDir.h"
#include "stage/io/FileFaults.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void spit(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

std::string joinLines(const std::vector<std::string>& ls) {
    std::string out;
    for (const auto& l : ls) {
        out += l + "\n";
    }
    return out;
}

json lastJsonLine(const std::string& out) {
    const std::size_t at = out.rfind("\n{");
    return json::parse(at == std::string::npos ? out : out.substr(at + 1), nullptr, false);
}

// A recording of the sample session, and the program replaying it with a home of its own.
class Replay : public ::testing::Test {
public:
    void SetUp() override {
        fs::create_directory(data());
        sample::write(rec(), data());
    }
    std::string data() const { return home_.path() + "/data"; }
    std::string rec() const { return home_.path() + "/rec"; }
    std::string session() const { return rec() + "/session.jsonl"; }
    std::string replayLine(const std::string& more) const {
        return "HOME='" + home_.path() + "' XDG_DATA_HOME='" + home_.path() + "/xdg' " + usagiProgram() +
               " --replay '" + rec() + "'" + more;
    }
    ProgramRun replay(const std::string& more = "", const std::string& input = "", const std::string& before = "",
                      const std::string& after = "") const {
        return runProgram(before + replayLine(more) + after, home_.path(), input);
    }
    /// The line of the session file that holds `needle`, counted from 0.
    std::size_t lineWith(const std::string& needle) const {
        const auto ls = lines(slurp(session()));
        for (std::size_t i = 0; i < ls.size(); ++i) {
            if (ls[i].find(needle) != std::string::npos) {
                return i;
            }
        }
        ADD_FAILURE() << "no line holds " << needle;
        return 0;
    }
    void editLine(std::size_t index, const std::function<std::string(std::string)>& edit) const {
        auto ls = lines(slurp(session()));
        ls.at(index) = edit(ls.at(index));
        spit(session(), joinLines(ls));
    }

    TempDir home_;
};

std::string replaceIn(std::string s, const std::string& from, const std::string& to) {
    const std::size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from << " in " << s;
    return at == std::string::npos ? s : s.replace(at, from.size(), to);
}

// Moves the entry `name` of the recording (a file or a folder) out into the data folder and links
// it back from where it was: the same bytes, reached from outside the recording.
void linkFromOutside(const Replay& r, const std::string& name) {
    const std::string outside = r.data() + "/" + fs::path(name).filename().string();
    fs::rename(r.rec() + "/" + name, outside);
    fs::create_symlink(outside, r.rec() + "/" + name);
}

#if defined(__SANITIZE_ADDRESS__)
#define REPLAY_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define REPLAY_UNDER_SANITIZER 1
#endif
#endif

// The most address space a replay may take in the tests of huge files: far less than any of those
// files, so that reading one whole fails the run rather than filling the machine. A sanitizer
// reserves terabytes of its own, so there the bound is left out.
std::string memoryBound() {
#ifdef REPLAY_UNDER_SANITIZER
    return "";
#else
    return "ulimit -v 1048576; ";
#endif
}

// Runs `command` through the shell and returns the peak resident memory, in kilobytes, of the
// shell and of what it waited for; -1 when the command failed.
long peakKilobytes(const std::string& command) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return -1;
    }
    return usage.ru_maxrss;
}

// A recording of a long session, written as the writer writes one: `frames` frames of 1/60 s and
// the first `bodies` frames each with an answer whose body is `bodyBytes` long (to requests the
// game never sends, so that the replay only reads them).
void writeLongRecording(const std::string& dir, std::uint64_t frames, int bodies, std::size_t bodyBytes) {
    fs::create_directories(dir + "/start");
    fs::create_directories(dir + "/answers");
    std::ofstream out(dir + "/session.jsonl", std::ios::binary);
    out << json{{"k", "start"},
                {"version", 1},
                {"seed", 3},
                {"epoch", sample::kEpoch},
                {"screen", {600, 800}},
                {"info_url", "http://127.0.0.1:9/usagi/info.php"},
                {"files", json::array()}}
               .dump()
        << "\n";
    for (std::uint64_t f = 1; f <= frames; ++f) {
        if (f <= static_cast<std::uint64_t>(bodies)) {
            std::string body(bodyBytes, static_cast<char>('a' + f % 26));
            spit(dir + "/answers/" + std::to_string(f + 100) + ".body", body);
            out << json{{"k", "answer"},       {"f", f},
                        {"request", f + 100},  {"url", "http://127.0.0.1:9/elsewhere"},
                        {"ok", true},          {"status", 200},
                        {"error", ""},         {"body", "answers/" + std::to_string(f + 100) + ".body"},
                        {"size", body.size()}, {"hash", stage::recordingDigest(body)}}
                       .dump()
                << "\n";
        }
        out << "{\"clock\":" << sample::kEpoch + static_cast<std::int64_t>(f / 60)
            << ",\"dt\":0.01666666753590107,\"f\":" << f << ",\"k\":\"frame\"}\n";
    }
}

} // namespace

TEST_F(Replay, AWholeRecordingPlaysFromACopyOfItsStartAndEndsWithTheDump) {
    const std::string save = slurp(data() + "/data.plist");
    const ProgramRun run = replay();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("240 of 240 recorded frames played"), std::string::npos) << run.err;
    const json dump = lastJsonLine(run.out);
    ASSERT_TRUE(dump.is_object()) << run.out;
    EXPECT_EQ(dump["frame"], 240);
    EXPECT_TRUE(dump["ended"].get<bool>()) << "the window was closed at the end";
    EXPECT_EQ(dump["epoch"], sample::kEpoch + 4) << "the clock of the last frame";
    EXPECT_EQ(dump["info"]["request"], "failed") << "the recorded answer, served without the network";
    EXPECT_EQ(dump["scene"]["layer"], "Game");
    EXPECT_EQ(dump["data"]["currentnum"], 2) << "the recorded tap fed the rabbit";
    EXPECT_EQ(dump["data"]["food2currentnum"], 1) << "the recorded shake";
    EXPECT_EQ(slurp(data() + "/data.plist"), save) << "the recorded data directory is never touched";
    EXPECT_FALSE(fs::exists(home_.path() + "/xdg"));
}

TEST_F(Replay, UntilStopsAtThatFrameAndAScriptGoesOnFromThere) {
    const ProgramRun before = replay(" --until 149");
    ASSERT_EQ(before.status, 0) << before.err;
    EXPECT_EQ(lastJsonLine(before.out)["frame"], 149);
    EXPECT_EQ(lastJsonLine(before.out)["data"]["currentnum"], 3) << "the tap comes at frame 150";

    const ProgramRun start = replay(" --until 0");
    EXPECT_EQ(lastJsonLine(start.out)["frame"], 0);
    // The recorded answer is heard in the frame it was heard in, not before, not after.
    EXPECT_EQ(lastJsonLine(replay(" --until 2").out)["info"]["request"], "pending");
    EXPECT_EQ(lastJsonLine(replay(" --until 3").out)["info"]["request"], "failed");

    const ProgramRun scripted = replay(" --until 149 --script -", "frames 2\nscreenshot shot.png\ndump\n");
    ASSERT_EQ(scripted.status, 0) << scripted.err;
    const auto ls = lines(scripted.out);
    ASSERT_EQ(ls.size(), 2u) << scripted.out;
    EXPECT_EQ(json::parse(ls[0])["frame"], 151) << "the script's own dump";
    EXPECT_TRUE(fs::exists(home_.path() + "/shot.png"));

    const ProgramRun beyond = replay(" --until 5000");
    EXPECT_EQ(beyond.status, 0) << beyond.err;
    EXPECT_NE(beyond.err.find("the recording ends before frame 5000"), std::string::npos) << beyond.err;
}

// A session killed mid-write leaves a last line without its end: everything up to the last whole
// frame plays, the inputs of the frame that never finished do not.
TEST_F(Replay, ARecordingCutOffMidLinePlaysUpToItsLastWholeFrame) {
    std::string text = slurp(session());
    const std::size_t touchAt = text.find("\"phase\":\"began\",\"x\":100");
    ASSERT_NE(touchAt, std::string::npos);
    text.resize(touchAt); // mid-way through an input of frame 200
    spit(session(), text);
    const ProgramRun run = replay();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("199 of 199 recorded frames played (the recording was cut off after its last whole frame)"),
              std::string::npos)
        << run.err;
    const json dump = lastJsonLine(run.out);
    EXPECT_EQ(dump["frame"], 199);
    EXPECT_FALSE(dump["ended"].get<bool>());
    EXPECT_EQ(dump["data"]["food2currentnum"], 0) << "the shake of the unfinished frame is dropped";
}

TEST_F(Replay, ADamagedRecordingIsRefusedWithALineSayingWhatIsWrong) {
    struct Case {
        const char* what;
        std::function<void(const Replay&)> damage;
        const char* message;
    };
    const Case cases[] = {
        {"a line that is not JSON",
         [](const Replay& r) { r.editLine(5, [](std::string) { return "{\"k\":\"fra"; }); },
         "session.jsonl line 6: not a JSON object"},
        {"binary garbage",
         [](const Replay& r) { r.editLine(7, [](std::string) { return std::string("\0\xff\xfe", 3); }); },
         "session.jsonl line 8: not a JSON object"},
        {"a field missing",
         [](const Replay& r) {
             r.editLine(r.lineWith("\"f\":100,"), [](std::string l) { return replaceIn(l, "\"dt\":", "\"dx\":"); });
         },
         "'dt' is missing"},
        {"a frame length out of range",
         [](const Replay& r) {
             r.editLine(r.lineWith("\"f\":100,"), [](std::string l) { return replaceIn(l, "\"dt\":", "\"dt\":1e9,\"x\":"); });
         },
         "'dt' is out of range"},
        {"a frame out of order",
         [](const Replay& r) {
             r.editLine(r.lineWith("\"f\":100,"), [](std::string l) { return replaceIn(l, "\"f\":100", "\"f\":107"); });
         },
         "frame 107 where frame 100 comes next"},
        {"an unknown record",
         [](const Replay& r) {
             r.editLine(r.lineWith("\"f\":100,"), [](std::string l) { return replaceIn(l, "\"k\":\"frame\"", "\"k\":\"warp\""); });
         },
         "unknown record 'warp'"},
        {"an unknown touch phase",
         [](const Replay& r) {
             r.editLine(r.lineWith("\"phase\":\"began\""),
                        [](std::string l) { return replaceIn(l, "\"phase\":\"began\"", "\"phase\":\"hover\""); });
         },
         "unknown touch phase 'hover'"},
        {"another version",
         [](const Replay& r) {
             r.editLine(0, [](std::string l) { return replaceIn(l, "\"version\":1", "\"version\":9"); });
         },
         "line 1: written by another version of the program (version 9)"},
        {"no start line", [](const Replay& r) { spit(r.session(), ""); },
         "the start of the session is missing"},
        {"a start file changed", [](const Replay& r) { spit(r.rec() + "/start/data.plist", "<plist/>"); },
         "line 1: data.plist does not match its record"},
        {"a start file missing", [](const Replay& r) { fs::remove(r.rec() + "/start/data.plist"); },
         "line 1: data.plist is missing"},
        {"a start file outside the recording",
         [](const Replay& r) {
             r.editLine(0, [](std::string l) { return replaceIn(l, "\"name\":\"data.plist\"", "\"name\":\"../data/data.plist\""); });
         },
         "the start file name '../data/data.plist' is not a plain file name"},
        {"an answer's body changed", [](const Replay& r) { spit(r.rec() + "/answers/1.body", "busy"); },
         "answers/1.body does not match its record"},
        {"an answer's body missing", [](const Replay& r) { fs::remove(r.rec() + "/answers/1.body"); },
         "answers/1.body is missing"},
        {"a record after the end",
         [](const Replay& r) {
             spit(r.session(), slurp(r.session()) + "{\"k\":\"frame\",\"f\":241,\"dt\":0.01,\"clock\":1}\n");
         },
         "a record follows the end of the session"},
        {"no session file", [](const Replay& r) { fs::remove(r.session()); },
         "holds no session.jsonl: not a recording"},
        // Links out of the recording, to files whose digests match: never followed.
        {"a start file linking outside", [](const Replay& r) { linkFromOutside(r, "start/data.plist"); },
         "line 1: data.plist is a symbolic link; the files of a recording are regular files inside its "
         "folder"},
        {"an answer's body linking outside", [](const Replay& r) { linkFromOutside(r, "answers/1.body"); },
         "answers/1.body is a symbolic link"},
        {"the start folder linking outside", [](const Replay& r) { linkFromOutside(r, "start"); },
         "line 1: start is a symbolic link"},
        {"the answers folder linking outside", [](const Replay& r) { linkFromOutside(r, "answers"); },
         "answers is a symbolic link"},
        {"a start file that is a pipe",
         [](const Replay& r) {
             fs::remove(r.rec() + "/start/data.plist");
             ASSERT_EQ(::mkfifo((r.rec() + "/start/data.plist").c_str(), 0600), 0);
         },
         "line 1: data.plist is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        fs::remove_all(rec());
        fs::remove_all(data());
        SetUp();
        c.damage(*this);
        const ProgramRun run = replay();
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("usagi: cannot replay"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out.substr(0, 200);
    }
}

// A recording that stopped when it could no longer be written (here: the body of the info answer)
// plays up to where it stopped, says so, and is not held against the window's end state, which the
// session reached unrecorded.
TEST_F(Replay, ARecordingThatStoppedOnAFullDiskPlaysUpToWhereItStopped) {
    fs::remove_all(rec());
    stage::RecordingWriter writer;
    std::string error;
    stage::RecordingStart start;
    start.seed = 3;
    start.epoch = sample::kEpoch;
    start.infoUrl = "http://127.0.0.1:9/usagi/info.php";
    ASSERT_TRUE(writer.open(rec(), data(), start, error)) << error;
    for (int f = 1; f <= 120; ++f) {
        if (f == 100) {
            stage::FileFaults disk;
            disk.failEvery(stage::FileFaults::Op::Write, ENOSPC);
            stage::HttpTape::Answer answer{1, start.infoUrl, {}};
            answer.response.status = 500;
            answer.response.body = "busy";
            writer.answer(answer);
        }
        writer.frame(1.0f / 60, sample::kEpoch + f / 60);
    }
    writer.end();
    spit(rec() + "/end.json", "{\"frame\":120}");

    const ProgramRun run = replay();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("99 of 99 recorded frames played"), std::string::npos) << run.err;
    EXPECT_NE(
        run.err.find("replay: the recording stopped after frame 99, as it could not be written any more "
                     "(cannot keep the body of the answer to request 1); the session went on unrecorded"),
        std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("end state"), std::string::npos) << run.err;
    const json dump = lastJsonLine(run.out);
    EXPECT_EQ(dump["frame"], 99);
    EXPECT_EQ(dump["info"]["request"], "pending") << "the answer that could not be kept is not served";
}

// Files of many gigabytes (sparse, so they cost no disk) are refused by their size before anything
// of them is read, and the replay stays within a bound of memory far below them.
TEST_F(Replay, HugeFilesAreRefusedBeforeTheyAreRead) {
    constexpr std::uintmax_t kGigabyte = 1024ull * 1024 * 1024;
    struct Case {
        const char* what;
        const char* file;
        std::uintmax_t size;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"a session file of 6 GB", "session.jsonl", 6 * kGigabyte, 1,
         "the line is longer than 1048576 bytes"},
        {"a start file of 8 GB", "start/data.plist", 8 * kGigabyte, 1,
         "line 1: data.plist does not match its record (damaged or exchanged: 8589934592 bytes where "},
        {"an answer's body of 8 GB", "answers/1.body", 8 * kGigabyte, 1,
         "answers/1.body does not match its record (damaged or exchanged: 8589934592 bytes where 10 were "
         "recorded)"},
        {"the window's end state of 8 GB", "end.json", 8 * kGigabyte, 0,
         "replay: cannot compare with the window's end state: end.json is larger than a state dump"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        fs::remove_all(rec());
        fs::remove_all(data());
        SetUp();
        const std::string path = rec() + "/" + c.file;
        const std::size_t sessionLines = lines(slurp(session())).size();
        std::ofstream(path, std::ios::app).close();
        fs::resize_file(path, c.size);
        const ProgramRun run = replay("", "", memoryBound());
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        if (std::string(c.file) == "session.jsonl") {
            EXPECT_NE(run.err.find("line " + std::to_string(sessionLines + 1) + ": "), std::string::npos)
                << "the line after the last one written";
        }
        if (c.status == 1) {
            EXPECT_NE(run.err.find("usagi: cannot replay"), std::string::npos) << run.err;
            EXPECT_TRUE(run.out.empty()) << run.out.substr(0, 200);
        }
    }
}

// A replay reads its session twice, line by line, and the answers' bodies only as their frames play:
// a long session with large answers needs no more memory than a short one playing as many frames.
TEST_F(Replay, ALongSessionNeedsNoMoreMemoryThanAShortOne) {
#ifdef REPLAY_UNDER_SANITIZER
    GTEST_SKIP() << "a sanitizer keeps freed memory aside, which says nothing of what the program needs";
#endif
    constexpr int kPlayed = 2000;
    constexpr int kBodies = 16;
    constexpr std::size_t kBodyBytes = 4 * 1024 * 1024;
    const std::string err = home_.path() + "/err";
    fs::remove_all(rec());
    writeLongRecording(rec(), kPlayed, 0, 0);
    const long shortPeak = peakKilobytes(replayLine("") + " >/dev/null 2>'" + err + "'");
    ASSERT_GT(shortPeak, 0) << slurp(err);

    fs::remove_all(rec());
    writeLongRecording(rec(), 500'000, kBodies, kBodyBytes);
    const long longPeak =
        peakKilobytes(replayLine(" --until " + std::to_string(kPlayed)) + " >/dev/null 2>'" + err + "'");
    ASSERT_GT(longPeak, 0) << slurp(err);
    EXPECT_NE(slurp(err).find("2000 of 500000 recorded frames played"), std::string::npos) << slurp(err);
    EXPECT_NE(slurp(err).find("frame 16 answers request 116"), std::string::npos) << "every body was played";
    // Kept whole, the session (33 MB), its frames (32 MB) and the bodies (64 MB) would add 130 MB.
    EXPECT_LT(longPeak, shortPeak + 40 * 1024) << "short " << shortPeak << " kB, long " << longPeak << " kB";
}

// Stopped by a signal, a replay of a long session ends after the frame it is in, with its fresh data
// directory removed, and leaves by the signal.
TEST_F(Replay, ASignalStopsALongReplayAfterTheFrameItIsIn) {
    constexpr int kFrames = 1'000'000;
    fs::remove_all(rec());
    writeLongRecording(rec(), kFrames, 0, 0);
    const std::string tmp = home_.path() + "/tmp";
    fs::create_directory(tmp);
    // Checking and playing a million frames takes seconds; the signal comes well before their end.
    const ProgramRun run = replay("", "", "TMPDIR='" + tmp + "' ", " & p=$!; sleep 0.3; kill -TERM $p; wait $p");
    EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;
    const std::size_t at = run.err.find(" of " + std::to_string(kFrames) + " recorded frames played");
    ASSERT_NE(at, std::string::npos) << run.err;
    const std::size_t from = run.err.rfind("replay: ", at) + 8;
    EXPECT_LT(std::stoll(run.err.substr(from, at - from)), kFrames) << "the replay went on to its end";
    EXPECT_TRUE(fs::is_empty(tmp)) << "the replay's data directory was left behind";
}

// A recording handed over as one archive (as the page saves one, or as tar packs its folder)
// replays as its folder does, from a folder of its own that is gone when the replay ends.
TEST_F(Replay, AnArchiveOfARecordingReplaysAsItsFolderDoes) {
    const ProgramRun folder = replay();
    ASSERT_EQ(folder.status, 0) << folder.err;
    const std::string tmp = home_.path() + "/tmp";
    fs::create_directory(tmp);
    const std::string tarred = home_.path() + "/tarred.tar";
    ASSERT_EQ(std::system(("tar --format=ustar -C '" + home_.path() + "' -cf '" + tarred + "' rec").c_str()), 0);
    // Without a top folder, and with its folders left out: their files make them.
    std::string bare;
    for (const char* name : {"session.jsonl", "start/data.plist", "answers/1.body"}) {
        bare += tarfile::member(name, slurp(rec() + "/" + name));
    }
    spit(home_.path() + "/bare.tar", bare + tarfile::end());
    for (const std::string& archive : {tarred, home_.path() + "/bare.tar"}) {
        SCOPED_TRACE(archive);
        const ProgramRun run =
            runProgram("TMPDIR='" + tmp + "' " + replayLine("").replace(replayLine("").find(rec()), rec().size(), archive),
                       home_.path());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("240 of 240 recorded frames played"), std::string::npos) << run.err;
        json played = lastJsonLine(run.out), expected = lastJsonLine(folder.out);
        // The log names the temporary folders, which differ from run to run.
        played.erase("log");
        expected.erase("log");
        EXPECT_TRUE(played == expected) << "the archive's replay ended elsewhere than the folder's";
        EXPECT_TRUE(fs::is_empty(tmp)) << "the unpacked recording was left behind";
    }
}

// An archive made to reach outside its place, or to take more room than it has, or of a damaged
// recording, is refused whole with a line naming the member; nothing of it is left, nor written
// anywhere else.
TEST_F(Replay, ACraftedArchiveIsRefusedBeforeAnythingOfItPlays) {
    const std::string lines = slurp(session());
    const std::string good = tarfile::member("rec/", "", '5') + tarfile::member("rec/session.jsonl", lines) +
                             tarfile::member("rec/start/data.plist", slurp(rec() + "/start/data.plist")) +
                             tarfile::member("rec/answers/1.body", slurp(rec() + "/answers/1.body"));
    std::string damaged = good + tarfile::end();
    damaged[512 + 10] ^= 1; // in the session file's header
    // A sound archive of a damaged recording: what is wrong is told of the member, not of the
    // folder it was unpacked into.
    const std::string badLine = replaceIn(lines, "\"dt\":", "\"dt\":\"x\",\"was\":");
    const std::string badRecording = tarfile::member("rec/", "", '5') + tarfile::member("rec/session.jsonl", badLine) +
                                     tarfile::member("rec/start/data.plist", slurp(rec() + "/start/data.plist")) +
                                     tarfile::member("rec/answers/1.body", slurp(rec() + "/answers/1.body")) +
                                     tarfile::end();
    struct Case {
        const char* what;
        std::string archive;
        const char* message;
    };
    const Case cases[] = {
        {"a path with ..", good + tarfile::member("rec/../outside", "x") + tarfile::end(),
         "member 'rec/../outside' has a path out of the recording's folder"},
        {"a path from the root", tarfile::member("/tmp/outside", "x") + good + tarfile::end(),
         "member '/tmp/outside' has a path out of the recording's folder"},
        {"a path into the start folder's parent",
         good + tarfile::member("rec/start/../../outside", "x") + tarfile::end(), "has a path out of"},
        {"a member beside the archive's folder", good + tarfile::member("other/session.jsonl", "x") + tarfile::end(),
         "member 'other/session.jsonl' is outside the archive's folder 'rec'"},
        {"a symbolic link", good + tarfile::member("rec/end.json", "", '2', 0, "/etc/passwd") + tarfile::end(),
         "member 'rec/end.json' is a link; the files of a recording are regular files inside its folder"},
        {"a hard link", good + tarfile::member("rec/start/other", "", '1', 0, "rec/start/data.plist") + tarfile::end(),
         "member 'rec/start/other' is a link"},
        {"a device", good + tarfile::member("rec/answers/2.body", "", '3') + tarfile::end(),
         "member 'rec/answers/2.body' is not a regular file nor a folder"},
        {"a huge member", good + tarfile::member("rec/answers/2.body", "x", '0', 2ll << 30) + tarfile::end(),
         "member 'rec/answers/2.body' is larger than a recording's file may be (2147483648 bytes)"},
        {"a member larger than the archive", good + tarfile::member("rec/end.json", "{}", '0', 4096),
         "member 'rec/end.json' says it holds 4096 bytes, more than the archive has left"},
        {"a file no recording holds", good + tarfile::member("rec/run.sh", "x") + tarfile::end(),
         "member 'rec/run.sh' is not a file of a recording"},
        {"a member twice", good + tarfile::member("rec/answers/1.body", "busy") + tarfile::end(),
         "member 'rec/answers/1.body' appears twice"},
        {"a damaged header", damaged, "is damaged (its checksum does not hold)"},
        {"an archive cut off", good, "the archive is cut off after member 'rec/answers/1.body'"},
        {"no archive at all", lines, "not a tar archive"},
        {"an archive of something else", tarfile::member("notes/todo.txt", "x") + tarfile::end(),
         "member 'notes/todo.txt' is not a file of a recording"},
        {"an archive without a session", tarfile::member("rec/", "", '5') + tarfile::end(),
         "the archive holds no session.jsonl: not a recording"},
        {"a damaged line", badRecording, "member 'rec/session.jsonl' line 2: 'dt' is not a number"},
        {"a damaged line, without a top folder",
         tarfile::member("session.jsonl", badLine) + tarfile::member("start/data.plist", slurp(rec() + "/start/data.plist")) +
             tarfile::member("answers/1.body", slurp(rec() + "/answers/1.body")) + tarfile::end(),
         "member 'session.jsonl' line 2: 'dt' is not a number"},
    };
    const std::string tmp = home_.path() + "/tmp";
    fs::create_directory(tmp);
    const std::string archive = home_.path() + "/crafted.tar";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        spit(archive, c.archive);
        const ProgramRun run = runProgram(
            memoryBound() + "TMPDIR='" + tmp + "' " + replayLine("").replace(replayLine("").find(rec()), rec().size(), archive),
            home_.path());
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("usagi: cannot replay " + archive + ": "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(tmp), std::string::npos) << "the temporary folder is nothing the reader knows";
        EXPECT_TRUE(run.out.empty()) << run.out.substr(0, 200);
        EXPECT_TRUE(fs::is_empty(tmp)) << "what was unpacked was left behind";
        EXPECT_FALSE(fs::exists(home_.path() + "/outside"));
        EXPECT_FALSE(fs::exists("/tmp/outside"));
    }
}

// A session on a phone with a notch and a gesture bar, turned on its side midway: the screen's
// unsafe edges reach the replay in the frame they came in, so the display lies where the session
// had it, clear of the notch; a recording that lost them replays with the display under it.
TEST_F(Replay, TheScreensUnsafeEdgesReachTheReplayInTheirFrame) {
    using Kind = stage::RecordedInput::Kind;
    const stage::Insets notch{141, 0, 63, 0}, turned{0, 120, 0, 0};
    const std::string notched = home_.path() + "/notched";
    {
        stage::RecordingWriter writer;
        stage::RecordingStart start;
        start.seed = 3;
        start.epoch = sample::kEpoch;
        start.width = 1080;
        start.height = 2340;
        start.infoUrl = "http://127.0.0.1:9/usagi/info.php";
        std::string error;
        ASSERT_TRUE(writer.open(notched, data(), start, error)) << error;
        for (int f = 1; f <= 300; ++f) {
            const std::int64_t clock = sample::kEpoch + f / 60;
            if (f == 1 || f == 200) {
                if (f == 200) {
                    stage::RecordedInput resize = sample::input(Kind::Resize);
                    resize.clock = clock;
                    resize.width = 1536;
                    resize.height = 2048;
                    writer.input(resize);
                }
                stage::RecordedInput edges = sample::input(Kind::Insets);
                edges.clock = clock;
                edges.insets = f == 1 ? notch : turned;
                writer.input(edges);
            }
            writer.frame(1.0f / 60, clock);
        }
        writer.end();
    }
    const auto replayOf = [&](const std::string& dir, const std::string& more) {
        const ProgramRun run = runProgram(
            replayLine(more).replace(replayLine(more).find(rec()), rec().size(), dir), home_.path());
        EXPECT_EQ(run.status, 0) << run.err;
        return lastJsonLine(run.out);
    };
    const auto barTop = [](const json& dump) {
        return boxes::box(boxes::find(dump["tree"], boxes::tagged(tag::BarFrame))).maxY();
    };
    const auto insetsOf = [](const json& dump) {
        const json& i = dump["view"]["insets"];
        return stage::Insets{i[0].get<float>(), i[1].get<float>(), i[2].get<float>(), i[3].get<float>()};
    };
    for (const int until : {199, 300}) {
        SCOPED_TRACE("up to frame " + std::to_string(until));
        const json dump = replayOf(notched, " --until " + std::to_string(until));
        ASSERT_TRUE(dump.is_object());
        ASSERT_EQ(dump["scene"]["layer"], "Game");
        EXPECT_TRUE(insetsOf(dump) == (until == 199 ? notch : turned));
        const stage::Rect safe = fit::safeRect(dump);
        ASSERT_FALSE(safe == fit::visibleRect(dump)) << "the insets took";
        EXPECT_TRUE(fit::outside(dump["tree"], safe).empty()) << fit::report(fit::outside(dump["tree"], safe), safe);
        EXPECT_NEAR(barTop(dump), safe.maxY() - 32, 0.5) << "the bar hangs from the safe area's top";
    }

    std::string kept;
    std::istringstream in(slurp(notched + "/session.jsonl"));
    for (std::string line; std::getline(in, line);) {
        kept += line.find("\"k\":\"insets\"") == std::string::npos ? line + "\n" : "";
    }
    spit(notched + "/session.jsonl", kept);
    const json lost = replayOf(notched, " --until 199");
    EXPECT_TRUE(insetsOf(lost) == stage::Insets{});
    EXPECT_NEAR(barTop(lost), fit::visibleRect(lost).maxY() - 32, 0.5) << "under the notch";
}

// A page asks whether its later resources are on their way while the game starts, before the first
// frame, and notes what it heard with that frame: the replay gives those answers to the game's
// start too, and tells only of a group the game never asked about.
TEST_F(Replay, ResourcesFoundPendingAsThePageStartedArePendingAsTheReplayStarts) {
    const std::string page = home_.path() + "/page";
    {
        stage::RecordingWriter writer;
        stage::RecordingStart start;
        start.seed = 3;
        start.epoch = sample::kEpoch;
        std::string error;
        ASSERT_TRUE(writer.open(page, data(), start, error)) << error;
        for (int f = 1; f <= 200; ++f) {
            if (f == 1) {
                for (const char* group : {"music", "meadow", "meadow"}) {
                    writer.pending(group);
                }
            }
            if (f == 150) {
                writer.pending("nothing");
            }
            writer.frame(1.0f / 60, sample::kEpoch + f / 60);
        }
        writer.end();
    }
    const ProgramRun run =
        runProgram(replayLine("").replace(replayLine("").find(rec()), rec().size(), page), home_.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("replay: frame 1: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("replay: frame 150: the recording found resources pending (nothing) where the game did "
                           "not ask"),
              std::string::npos)
        << run.err;
}

// A recording never goes over anything: a folder that holds files is refused before a window opens.
TEST(Record, AFolderThatHoldsFilesIsRefusedBeforeTheWindowOpens) {
    TempDir home;
    std::ofstream(home.path() + "/report.txt") << "mine";
    const ProgramRun run = runProgram("HOME='" + home.path() + "' XDG_DATA_HOME='" + home.path() + "/xdg' " +
                                          usagiProgram() + " --record '" + home.path() + "'",
                                      home.path());
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("usagi: cannot record: '" + home.path() + "' is not an empty folder"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("window"), std::string::npos) << run.err;
    EXPECT_EQ(slurp(home.path() + "/report.txt"), "mine");
    EXPECT_FALSE(fs::exists(home.path() + "/session.jsonl"));
}
