/*
 * Runs the separate save_tool program on the fixture's data directory and checks what its
 * processes leave for one another on disk. The first test writes a save, has one process change it
 * and a second print it, and compares the printed text. The second kills a saving process in each
 * of 1000 rounds over the same directory, so a round starts from whatever file the one before left
 * behind.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "SaveFixture.h"

using stage::Value;

namespace {
const std::string kTool = std::string(USAGI_BUILD_DIR) + "/tests/save_tool";

// The command goes through the shell, so spaces split `args` into words. The exit status is
// dropped: a tool that fails to start gives empty text, which the caller sees as missing fields.
std::string run(const std::string& args) {
    std::string out;
    FILE* p = ::popen((kTool + " " + args).c_str(), "r");
    if (!p) {
        return out;
    }
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) {
        out += buf;
    }
    ::pclose(p);
    return out;
}

// Splits at the first '=', so a value may itself contain one. Lines without '=' are skipped, and a
// repeated key keeps its last value.
std::map<std::string, std::string> parseLines(const std::string& text) {
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) {
            out[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return out;
}
} // namespace

using SaveProcesses = SaveFixture;

TEST_F(SaveProcesses, EverySavedFieldCrossesIntoTheNextProcess) {
    // Some values sit at the edge of int: numstart has room for one more step, 2147483646 to
    // 2147483647, and reviewversion is the lowest int, written as a subtraction because 2147483648
    // does not fit an int literal.
    writeSave({{"lastspawntime", Value(0)},
               {"exp", Value(0)},
               {"currentnum", Value(-2)},
               {"food2currentnum", Value(0)},
               {"tutorialstate", Value(-1)},
               {"patnum", Value(3)},
               {"lastpattime", Value(0)},
               {"round", Value(3)},
               {"reviewflg", Value(false)},
               {"numstart", Value(2147483646)},
               {"tweetlevel", Value(0)},
               {"reviewversion", Value(-2147483647 - 1)}});
    run(data_.path() + " mutate");
    const auto fields = parseLines(run(data_.path() + " print"));
    const std::map<std::string, std::string> expected{
        {"lastspawntime", "1999999993"},       {"exp", "0"},           {"currentnum", "-1"},
        {"food2currentnum", "-1"},     {"tutorialstate", "0"}, {"patnum", "2"},
        {"lastpattime", "2000000000"}, {"round", "3"},        {"reviewflg", "true"},
        {"numstart", "2147483647"},    {"tweetlevel", "1"},    {"reviewversion", "-2147483648"}};
    for (const auto& [key, value] : expected) {
        EXPECT_EQ(fields.count(key) ? fields.at(key) : "<missing>", value) << key;
    }
}

TEST_F(SaveProcesses, KillingTheGameDuringSavesNeverLeavesABrokenFile) {
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> pause(1, 15);
    long long lastNumStart = -1;
    for (int round = 0; round < 1000; ++round) {
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::execl(kTool.c_str(), kTool.c_str(), data_.path().c_str(), "stress",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        char ready[16] = {};
        // Waits for the child's first output. With the parent's write end closed, a child that
        // dies silently gives 0 here instead of a hang.
        const ssize_t got = ::read(out[0], ready, sizeof ready - 1);
        ::close(out[0]);
        ASSERT_GT(got, 0) << "the saving process never started saving";
        // Between 200 and 3000 microseconds, so the kills land at different moments of the saving.
        std::this_thread::sleep_for(std::chrono::microseconds(pause(rng) * 200));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving process ended by itself";
        const auto file = stage::Plist::readDictionary(savePath());
        ASSERT_EQ(file.size(), 12u) << "round " << round;
        // Progress only grows: every killed process started from the previous one's file.
        const long long numStart = file.at("numstart").asInt64();
        EXPECT_GE(numStart, lastNumStart) << "round " << round;
        lastNumStart = numStart;
        // At most the one temporary file of the process just killed: each start clears the ones
        // before it.
        int temporaries = 0;
        for (const auto& e : std::filesystem::directory_iterator(data_.path())) {
            const std::string name = e.path().filename().string();
            const bool temporary = name.rfind(".data.plist.tmp", 0) == 0;
            EXPECT_TRUE(name == "data.plist" || temporary) << name;
            temporaries += temporary;
        }
        ASSERT_LE(temporaries, 1) << "round " << round;
    }
    // A count stuck at 0 would pass every round's comparison; this shows that progress really
    // reached the disk.
    EXPECT_GT(lastNumStart, 0);
}
