// The usagi program replaying a recording: the whole of it, up to a frame, with a script after it;
// a recording cut off mid-write; and damaged recordings, refused with a line that says what is wrong.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "RunProgram.h"
#include "SampleRecording.h"
#include "TempDir.h"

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
    ProgramRun replay(const std::string& more = "", const std::string& input = "") const {
        return runProgram("HOME='" + home_.path() + "' XDG_DATA_HOME='" + home_.path() + "/xdg' " + usagiProgram() +
                              " --replay '" + rec() + "'" + more,
                          home_.path(), input);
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
        {"a line that is not JSON", [](const Replay& r) { r.editLine(5, [](std::string) { return "{\"k\":\"fra"; }); },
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
         [](const Replay& r) { r.editLine(0, [](std::string l) { return replaceIn(l, "\"version\":1", "\"version\":9"); }); },
         "line 1: written by another version of the program (version 9)"},
        {"no start line", [](const Replay& r) { spit(r.session(), ""); }, "the start of the session is missing"},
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
         [](const Replay& r) { spit(r.session(), slurp(r.session()) + "{\"k\":\"frame\",\"f\":241,\"dt\":0.01,\"clock\":1}\n"); },
         "a record follows the end of the session"},
        {"no session file", [](const Replay& r) { fs::remove(r.session()); }, "holds no session.jsonl: not a recording"},
        // Links out of the recording, to files whose digests match: never followed.
        {"a start file linking outside",
         [](const Replay& r) {
             fs::remove(r.rec() + "/start/data.plist");
             fs::create_symlink(r.data() + "/data.plist", r.rec() + "/start/data.plist");
         },
         "line 1: data.plist is a symbolic link; the files of a recording are regular files inside its folder"},
        {"an answer's body linking outside",
         [](const Replay& r) {
             fs::rename(r.rec() + "/answers/1.body", r.data() + "/1.body");
             fs::create_symlink(r.data() + "/1.body", r.rec() + "/answers/1.body");
         },
         "answers/1.body is a symbolic link"},
        {"the start folder linking outside",
         [](const Replay& r) {
             fs::rename(r.rec() + "/start", r.data() + "/start");
             fs::create_symlink(r.data() + "/start", r.rec() + "/start");
         },
         "line 1: start is a symbolic link"},
        {"the answers folder linking outside",
         [](const Replay& r) {
             fs::rename(r.rec() + "/answers", r.data() + "/answers");
             fs::create_symlink(r.data() + "/answers", r.rec() + "/answers");
         },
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
