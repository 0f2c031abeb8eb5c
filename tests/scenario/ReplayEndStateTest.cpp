// The end of a replay: whether it reached the state the window ended in, part by part, and what a
// recording cut off right after one of its lines still plays.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "RunProgram.h"
#include "SampleRecording.h"
#include "TempDir.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string and no error, so callers learn of it only
// when a search in the text fails.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Takes the text from the last line that begins with a brace, stepping over the newline that the
// search matched; with no such newline the whole output is parsed. Exceptions are off, so
// malformed text gives a discarded value, for which is_object() is false: check that before
// reading fields.
json lastJsonLine(const std::string& out) {
    const std::size_t at = out.rfind("\n{");
    return json::parse(at == std::string::npos ? out : out.substr(at + 1), nullptr, false);
}

class ReplayEndState : public ::testing::Test {
public:
    void SetUp() override {
        fs::create_directory(home_.path() + "/data");
        sample::write(rec(), home_.path() + "/data");
    }
    std::string rec() const { return home_.path() + "/rec"; }
    // Both home variables point into the temporary directory, which keeps the run away from the
    // data of whoever runs the tests.
    ProgramRun replay() const {
        return runProgram("HOME='" + home_.path() + "' XDG_DATA_HOME='" + home_.path() + "/xdg' " + usagiProgram() +
                              " --replay '" + rec() + "'",
                          home_.path());
    }
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // replay starts, and opening it truncates what the previous case wrote.
    void writeEnd(const json& end) const { std::ofstream(rec() + "/end.json") << end.dump(); }

    TempDir home_;
};

// The first replay runs without end.json, and the dump it prints becomes the baseline. Each case
// writes an altered copy of that dump as the window's end state, so the expected values follow
// from the program's own output.
TEST_F(ReplayEndState, EachPartThatDiffersFromTheWindowsLastStateIsNamed) {
    const ProgramRun first = replay();
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.err.find("the recording holds no end state of the window to compare with"), std::string::npos)
        << first.err;
    const json reached = lastJsonLine(first.out);
    ASSERT_TRUE(reached.is_object()) << first.out;

    struct Case {
        const char* name;
        std::function<void(json&)> change; // what the window's end state says otherwise
        const char* verdict;
    };
    const Case cases[] = {
        {"the same", [](json&) {}, "the end state is the window's own"},
        {"the progress", [](json& e) { e["data"]["exp"] = e["data"]["exp"].get<int>() + 1; },
         "differs from the window's in data"},
        {"a stored field fewer", [](json& e) { e["data"].erase("currentnum"); }, "differs from the window's in data"},
        {"the info document", [](json& e) { e["info"]["request"] = "done"; }, "differs from the window's in info"},
        {"the scene", [](json& e) { e["tree"]["children"] = json::array(); }, "differs from the window's in tree"},
        {"the native calls", [](json& e) { e["calls"].push_back("more"); }, "differs from the window's in calls"},
        {"whether it ended", [](json& e) { e["ended"] = !e["ended"].get<bool>(); },
         "differs from the window's in ended"},
        {"progress and ending", [](json& e) {
             e["data"]["exp"] = -1;
             e["ended"] = !e["ended"].get<bool>();
         },
         "differs from the window's in data, ended"},
        {"only what is not compared", [](json& e) { e["frame"] = 1; e["log"] = json::array(); },
         "the end state is the window's own"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps the changes from adding up.
        json end = reached;
        c.change(end);
        writeEnd(end);
        const ProgramRun run = replay();
        // A differing end state is only reported on the error stream; the exit status stays 0.
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find(c.verdict), std::string::npos) << run.err;
    }
}

// The session is read once, before the first cut, so each case shortens the full text and not the
// remains of the case before.
TEST_F(ReplayEndState, ARecordingCutRightAfterALineKeepsItsNoteAndPlaysItsWholeFrames) {
    const std::string session = slurp(rec() + "/session.jsonl");
    struct Case {
        const char* name;
        const char* line; // the recording ends right after the line that holds this
        const char* played;
        bool cut;
        int carrots; // what the shake of frame 200 left
    };
    // A frame's inputs are written ahead of its frame line. Cut after the shake of frame 200, the
    // last whole frame is 199, so the shake is dropped and 0 carrots are left; cut after the frame
    // line, 200 frames are whole and the shake leaves 1.
    const Case cases[] = {
        {"after the shake of frame 200", "\"k\":\"accel\"", "199 of 199 recorded frames played (the recording was cut off", true, 0},
        {"after the last input of frame 200", "\"phase\":\"moved\"", "199 of 199 recorded frames played (the recording was cut off", true, 0},
        {"after frame 200 itself", "\"f\":200,\"k\":\"frame\"", "200 of 200 recorded frames played", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first match counts, so each needle must not occur earlier in the session than the
        // place its case names.
        const std::size_t at = session.find(c.line);
        ASSERT_NE(at, std::string::npos) << c.line;
        const std::size_t end = session.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        // The newline is kept, so the last line is whole and only the frame may be unfinished.
        std::ofstream(rec() + "/session.jsonl", std::ios::binary | std::ios::trunc) << session.substr(0, end + 1);
        const ProgramRun run = replay();
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find(c.played), std::string::npos) << run.err;
        // Checked both ways: a cut that falls on a frame boundary must not be reported as one.
        EXPECT_EQ(run.err.find("cut off") != std::string::npos, c.cut) << run.err;
        const json dump = lastJsonLine(run.out);
        ASSERT_TRUE(dump.is_object()) << run.out;
        EXPECT_EQ(dump["data"]["currentnum"], 2) << "the tap of frame 150 was played";
        EXPECT_EQ(dump["data"]["food2currentnum"], c.carrots);
        EXPECT_FALSE(dump["ended"].get<bool>());
    }
}

} // namespace
