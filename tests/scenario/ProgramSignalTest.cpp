// A headless run stopped by SIGINT, SIGTERM, SIGHUP (a closed terminal) or SIGQUIT: it must end as
// it does after its last script line (its temporary data directory removed unless kept) and leave
// by that signal, so that a shell loop or a test runner that stops it sees it stopped.
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// In the child: the standard error into the file `path`.
void logTo(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
}

std::string contents(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// In the child: cores of any size, dumped in `dir`, so that a run leaving with one shows it.
void allowCores(const std::string& dir) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_CORE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_CORE, &limit);
    }
    if (::chdir(dir.c_str()) != 0) {
        ::_exit(126);
    }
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
    TempDir cores; // where a core would be dumped, and the log
    const std::string log = cores.path() + "/stderr";
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    ChildProcess run(args, [&] {
        logTo(log);
        allowCores(cores.path());
    });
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
    // A core of a run that ended in order shows nothing, and would fill the disk of a loop.
    EXPECT_FALSE(WIFSIGNALED(*status) && WCOREDUMP(*status)) << "left with a core dump";
    if (busy == "script") {
        EXPECT_EQ(run.readLine(), "") << "the script went on past the stop";
    }
    if (busy == "frames") {
        // Without drawing, the count may run to its end within seconds: the log says where the run
        // stopped, which must be short of it.
        const std::string said = contents(log);
        const std::size_t at = said.find(" of 100000000 frames run");
        ASSERT_NE(at, std::string::npos) << said;
        const std::size_t from = said.rfind(", ", at);
        ASSERT_NE(from, std::string::npos);
        EXPECT_LT(std::stoll(said.substr(from + 2, at - from - 2)), 100000000LL) << said;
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
                                         SignalCase{"IntKeepsTheDataWhenAsked", SIGINT, "stdin", true},
                                         SignalCase{"HupWhileWaitingForInput", SIGHUP, "stdin", false},
                                         SignalCase{"HupWhileRunningFrames", SIGHUP, "frames", false},
                                         SignalCase{"QuitInALongWait", SIGQUIT, "script", false},
                                         SignalCase{"QuitWhileWaitingForInput", SIGQUIT, "stdin", false}),
                         [](const testing::TestParamInfo<SignalCase>& info) { return info.param.name; });
std::vector<std::string> headlessRun(const std::vector<std::string>& more) {
    std::vector<std::string> args = {std::string(USAGI_BUILD_DIR) + "/usagi", "--headless", "--epoch", "1900000000"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Waits until the run's temporary data directory is there under `tmp`: it has started.
void waitForStart(const TempDir& tmp) {
    for (int i = 0; i < 500 && entries(tmp.path()).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(entries(tmp.path()).size(), 1u) << "the run made no temporary data directory";
}

struct SecondSignalCase {
    const char* name;
    int first;
    int second;
};

class SecondSignal : public testing::TestWithParam<SecondSignalCase> {};

// The first signal waits for the output under way, which a pipe nobody reads (a pager quit, a
// stuck consumer) never takes; the second must not wait: it ends the run at once, by itself.
TEST_P(SecondSignal, EndsARunBlockedWritingToAFullPipeAtOnce) {
    const SecondSignalCase& c = GetParam();
    TempDir tmp; // the data directory a killed run leaves
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    ChildProcess run(headlessRun({"--script", "-"}));
    ::unsetenv("TMPDIR");
    std::string lines = "frames 1\n";
    for (int i = 0; i < 400; ++i) {
        lines += "dump\n";
    }
    run.send(lines);
    // Blocked: the pipe holds most of what it can (writes fill its pages only in part), and no more
    // comes for a while.
    const int capacity = ::fcntl(run.output(), F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);
    int unread = 0, still = 0;
    for (int i = 0; i < 1000 && still < 30; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        int now = 0;
        ASSERT_EQ(::ioctl(run.output(), FIONREAD, &now), 0);
        still = now == unread && now >= capacity / 2 ? still + 1 : 0;
        unread = now;
    }
    ASSERT_GE(still, 30) << "the run never filled its output (" << unread << " bytes of " << capacity << ")";
    run.signal(c.first);
    ASSERT_FALSE(run.waitStatus(0.5)) << "the first signal did not wait for the output under way";
    run.signal(c.second);
    const std::optional<int> status = run.waitStatus(10);
    ASSERT_TRUE(status) << "still running 10 s after the second signal";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.second) << "status " << *status;
}

INSTANTIATE_TEST_SUITE_P(, SecondSignal,
                         testing::Values(SecondSignalCase{"IntTwice", SIGINT, SIGINT},
                                         SecondSignalCase{"TermThenHup", SIGTERM, SIGHUP}),
                         [](const testing::TestParamInfo<SecondSignalCase>& info) { return info.param.name; });

// --bench prints a figure for the frames it was asked to draw: stopped before their count, it must
// say so and print none, since a figure over the frames it did not run reads as a measure of them.
TEST(ProgramStop, ABenchStoppedByASignalSaysSoAndPrintsNoFigure) {
    TempDir tmp;
    TempDir logs;
    const std::string errors = logs.path() + "/stderr";
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    // More frames drawn in software than any test's time allows.
    ChildProcess run(headlessRun({"--frames", "216000", "--bench"}), [&] { logTo(errors); });
    ::unsetenv("TMPDIR");
    waitForStart(tmp);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    run.signal(SIGINT);
    const std::optional<int> status = run.waitStatus(10);
    ASSERT_TRUE(status) << "still running 10 s after the signal";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT) << "status " << *status;
    std::string out;
    for (std::optional<std::string> line; (line = run.nextLine());) {
        out += *line + "\n";
    }
    EXPECT_EQ(out.find("a frame"), std::string::npos) << out;
    const std::string said = contents(errors);
    EXPECT_NE(said.find("--bench: stopped by a signal after"), std::string::npos) << said;
    EXPECT_TRUE(entries(tmp.path()).empty());
}

// A shell starts a background job with SIGINT ignored, so that Ctrl-C stops only the foreground,
// and nohup ignores SIGHUP: a run started so must go on ignoring it.
TEST(ProgramStop, ASignalIgnoredWhenTheRunStartsStaysIgnored) {
    for (const int ignored : {SIGINT, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(ignored));
        TempDir tmp;
        ::setenv("TMPDIR", tmp.path().c_str(), 1);
        ChildProcess run(headlessRun({"--script", "-"}), [&] { ::signal(ignored, SIG_IGN); });
        ::unsetenv("TMPDIR");
        run.send("frames 2\ndump\n");
        ASSERT_NE(run.readLine().find("\"frame\":2"), std::string::npos) << "the run did not start";
        run.signal(ignored);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        run.send("frames 1\ndump\n");
        EXPECT_NE(run.readLine().find("\"frame\":3"), std::string::npos) << "the ignored signal stopped the run";
        run.signal(SIGTERM);
        const std::optional<int> status = run.waitStatus(10);
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << "status " << *status;
        EXPECT_TRUE(entries(tmp.path()).empty());
    }
}
} // namespace
