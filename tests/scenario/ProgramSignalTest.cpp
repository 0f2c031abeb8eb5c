// A headless run stopped by SIGINT or SIGTERM: it must end as it does after its last script line
// (its temporary data directory removed unless kept) and leave by that signal, so that a shell loop
// or a test runner that stops it sees it stopped.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {
std::vector<fs::path> entries(const std::string& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        out.push_back(e.path());
    }
    return out;
}

struct SignalCase {
    const char* name;
    int signal;
    // How the run is kept busy when the signal comes: "stdin" waits for the next line someone types,
    // "script" is in a long wait of a script file, "frames" runs --frames without a script.
    const char* busy;
    bool keepData;
};

class ProgramSignal : public testing::TestWithParam<SignalCase> {};

TEST_P(ProgramSignal, EndsAsAtTheEndOfItsScriptAndLeavesByTheSignal) {
    const SignalCase& c = GetParam();
    TempDir tmp;   // the run's TMPDIR: its temporary data directory is made here
    TempDir files; // the script
    const std::string busy = c.busy;
    std::vector<std::string> args = {std::string(USAGI_BUILD_DIR) + "/usagi", "--headless", "--epoch", "1900000000"};
    if (busy == "stdin") {
        args.insert(args.end(), {"--script", "-"});
    } else if (busy == "script") {
        const std::string script = files.path() + "/long.script";
        // Frames that draw nothing are quick: ten of the longest waits take a minute or more.
        std::ofstream out(script);
        out << "frames 2\ndump\n";
        for (int i = 0; i < 10; ++i) {
            out << "wait 1000000\n";
        }
        out << "dump\n";
        args.insert(args.end(), {"--script", script});
    } else {
        args.insert(args.end(), {"--frames", "100000000"});
    }
    if (c.keepData) {
        args.push_back("--keep-data");
    }
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    ChildProcess run(args);
    ::unsetenv("TMPDIR");
    if (busy == "stdin") {
        run.send("frames 2\ndump\n");
    }
    if (busy == "frames") {
        // Nothing is printed before the end: running means that its data directory is there.
        for (int i = 0; i < 500 && entries(tmp.path()).empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    } else {
        ASSERT_NE(run.readLine().find("\"frame\":2"), std::string::npos) << "the run did not start";
    }
    ASSERT_EQ(entries(tmp.path()).size(), 1u) << "the run made no temporary data directory";

    run.signal(c.signal);
    const std::optional<int> status = run.waitStatus(10);
    ASSERT_TRUE(status) << "still running 10 s after the signal";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal)
        << "the run did not leave by the signal: status " << *status;
    if (busy == "script") {
        EXPECT_EQ(run.readLine(), "") << "the script went on past the stop";
    }
    const std::vector<fs::path> left = entries(tmp.path());
    if (c.keepData) {
        ASSERT_EQ(left.size(), 1u) << "--keep-data kept nothing";
        EXPECT_TRUE(fs::is_directory(left[0]));
    } else {
        EXPECT_TRUE(left.empty()) << "left behind: " << (left.empty() ? "" : left[0].string());
    }
}

INSTANTIATE_TEST_SUITE_P(, ProgramSignal,
                         testing::Values(SignalCase{"TermWhileWaitingForInput", SIGTERM, "stdin", false},
                                         SignalCase{"IntInALongWait", SIGINT, "script", false},
                                         SignalCase{"TermWhileRunningFrames", SIGTERM, "frames", false},
                                         SignalCase{"IntKeepsTheDataWhenAsked", SIGINT, "stdin", true}),
                         [](const testing::TestParamInfo<SignalCase>& info) { return info.param.name; });
} // namespace
