#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "TempDir.h"
#include "Xvfb.h"

namespace {
// Runs the usagi program headless on `script` and returns what it printed.
std::string runUsagi(const std::string& dataDir, const std::string& script, int seed = 5) {
    const std::string scriptPath = dataDir + "/run.script";
    std::ofstream(scriptPath) << script;
    const std::string cmd = std::string(USAGI_BUILD_DIR) + "/usagi --headless --epoch 1900000000 --seed " +
                            std::to_string(seed) + " --data-dir " + dataDir + " --script " + scriptPath +
                            " 2>/dev/null";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
            out.append(buf, n);
        }
        ::pclose(p);
    }
    return out;
}
} // namespace

// The program as automation sees it: a script walks from the splash into the meadow, photographs
// it and dumps the state, which shows the game's own sections.
TEST(Program, HeadlessScriptReachesTheMeadowWithScreenshotAndDump) {
    TempDir dir;
    const std::string shot = dir.path() + "/meadow.png";
    const std::string out = runUsagi(dir.path(), "wait 3.5\n"
                                                 "tap 735 155\n"
                                                 "wait 2.5\n"
                                                 "screenshot " +
                                                     shot +
                                                     "\n"
                                                     "dump\n"
                                                     "bench 30\n"
                                                     "quit\n");
    ASSERT_FALSE(out.empty());
    const std::string dumpLine = out.substr(out.find('{'), out.find('\n', out.find('{')) - out.find('{'));
    const auto dump = nlohmann::json::parse(dumpLine, nullptr, false);
    ASSERT_FALSE(dump.is_discarded()) << out;
    // The meadow measured as drawn: the program's software renderer draws the frames 'bench' runs.
    const auto bench = nlohmann::json::parse(out.substr(out.find('\n', out.find('{')) + 1), nullptr, false);
    ASSERT_FALSE(bench.is_discarded()) << out;
    EXPECT_EQ(bench["frames"], 30);
    EXPECT_GT(bench["budget_fraction"].get<double>(), 0.0);
    EXPECT_EQ(dump["scene"]["layer"], "Game");
    // Every picture the first start asked for was there when it asked: no "not found" on the way.
    for (const auto& line : dump["log"]) {
        EXPECT_EQ(line.get<std::string>().find("not found"), std::string::npos) << line;
    }
    EXPECT_EQ(dump["epoch"], 1900000000 + 6);
    EXPECT_EQ(dump["data"]["numstart"], 1);
    EXPECT_EQ(dump["settings"]["keysound"], 1);
    EXPECT_EQ(dump["audio"]["music"]["file"], "bgm.mp3");
    EXPECT_TRUE(dump["ads"].is_object());
    EXPECT_TRUE(dump["calls"].is_array());
    EXPECT_GT(std::filesystem::file_size(shot), 10000u);
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/data.plist"));
}

namespace {
// Reaches the meadow on a first start: the splash, then the opening story skipped.
const std::string kToTheMeadow = "wait 3.5\ntap 735 155\nwait 2.5\n";

// A shell line that runs the program with a home of its own, so nothing can reach the real one.
std::string usagiIn(const TempDir& home, const std::string& args) {
    return "HOME='" + home.path() + "' XDG_DATA_HOME='" + home.path() + "/xdg' " + usagiProgram() + " " +
           args;
}

bool emptyOrMissing(const std::string& dir) {
    std::error_code ec;
    return !std::filesystem::exists(dir) || std::filesystem::is_empty(dir, ec);
}
} // namespace

TEST(Program, MistakesInTheOptionsEndWithStatus2TheReasonAndTheUsage) {
    TempDir home;
    struct Case {
        const char* args;
        const char* reason;
    } const cases[] = {
        {"--headless --seed -5", "--seed wants a whole number from 0 to 18446744073709551615, got '-5'"},
        {"--window 99999x99999", "--window 99999x99999 is out of range: each side from 1 to 8192 pixels"},
        {"--headless --frames", "--frames needs a value"},
        {"--headless --bogus", "unknown option --bogus"},
        {"--headless stray", "unexpected argument 'stray'"},
        {"--script run.script", "--script runs headless only: add --headless"},
        {"--headless --record rec", "--record records a window run"},
        {"--until 5", "--until goes with --replay DIR"},
        {"--replay rec --until -1", "--until wants a frame number from 0 to 100000000, got '-1'"},
        {"--replay rec --frames 5", "--replay stops with --until FRAME, not --frames"},
        {"--replay rec --record other", "--record and --replay exclude each other"},
        {"--keep-data", "--keep-data is for headless runs"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = runProgram(usagiIn(home, c.args), home.path());
        EXPECT_EQ(run.status, 2) << c.args;
        EXPECT_NE(run.err.find(std::string("usagi: ") + c.reason), std::string::npos) << c.args << "\n"
                                                                                      << run.err;
        EXPECT_NE(run.err.find("usage: usagi"), std::string::npos) << c.args;
        EXPECT_TRUE(run.out.empty()) << c.args;
    }
    EXPECT_TRUE(emptyOrMissing(home.path() + "/xdg"));
}

TEST(Program, HelpDescribesEveryOptionAndScriptCommand) {
    TempDir home;
    const ProgramRun run = runProgram(usagiIn(home, "--help"), home.path());
    EXPECT_EQ(run.status, 0);
    for (const char* word : {"--headless",
                             "--script FILE|-",
                             "--data-dir DIR",
                             "--keep-data",
                             "--resources DIR",
                             "--seed N",
                             "--epoch SECONDS",
                             "--window WxH",
                             "--info-url URL",
                             "--frames N",
                             "--bench",
                             "--debug-log",
                             "--help",
                             "USAGI_DATA_DIR",
                             "USAGI_RESOURCES",
                             "USAGI_SEED",
                             "USAGI_EPOCH",
                             "USAGI_INFO_URL",
                             "frames N",
                             "wait S",
                             "tap X Y",
                             "down X Y",
                             "move X Y",
                             "up X Y",
                             "swipe X1 Y1 X2 Y2 S",
                             "shake",
                             "accel X Y Z",
                             "key back",
                             "background",
                             "foreground",
                             "clock +S",
                             "clock =EPOCH",
                             "resize W H",
                             "insets T L B R",
                             "dump [FILE]",
                             "screenshot FILE",
                             "bench N",
                             "quit"}) {
        EXPECT_NE(run.out.find(word), std::string::npos) << word;
    }
}

// A script file is a program: its first failing line ends the run with status 1 and says which it
// was, and nothing after it runs.
TEST(Program, AFailingScriptLineEndsTheRunWithStatus1NamingIt) {
    TempDir home;
    std::ofstream(home.path() + "/a-file") << "not a folder";
    struct Case {
        const char* what;
        std::string script; // empty: no script file at all
        std::string message;
    } const cases[] = {
        {"unknown command", "frames 1\njump 3\ndump after.json\n",
         "script line 2: unknown command: 'jump 3'"},
        {"malformed argument", "tap 10\ndump after.json\n", "script line 1: expects 2 numbers: 'tap 10'"},
        {"screenshot that cannot be written", "wait 0.1\nscreenshot a-file/shot.png\ndump after.json\n",
         "script line 2: cannot write the screenshot 'a-file/shot.png'"},
        {"dump that cannot be written", "dump a-file/state.json\ndump after.json\n",
         "script line 1: cannot write the dump to 'a-file/state.json'"},
        {"script that cannot be read", "", "cannot read the script " + home.path() + "/missing.script"},
    };
    for (const Case& c : cases) {
        const std::string script = home.path() + (c.script.empty() ? "/missing.script" : "/run.script");
        if (!c.script.empty()) {
            std::ofstream(script) << c.script;
        }
        const ProgramRun run =
            runProgram(usagiIn(home, "--headless --data-dir data --script " + script), home.path());
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << "\n" << run.err;
        EXPECT_FALSE(std::filesystem::exists(home.path() + "/after.json")) << c.what << ": a later line ran";
    }
}

// A full disk (here: a file size limit) must fail the screenshot, not leave an empty picture.
TEST(Program, AScreenshotOnAFullDiskFailsAndLeavesNoPicture) {
    TempDir home;
    std::ofstream(home.path() + "/run.script") << "wait 1\nscreenshot shot.png\n";
    const ProgramRun run = runProgram("trap '' XFSZ; ulimit -f 64; " +
                                          usagiIn(home, "--headless --data-dir data --script run.script"),
                                      home.path());
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("cannot write the screenshot 'shot.png'"), std::string::npos) << run.err;
    for (const auto& entry : std::filesystem::directory_iterator(home.path())) {
        EXPECT_EQ(entry.path().filename().string().find("shot"), std::string::npos) << entry.path();
    }
}

// TMPDIR points into the test's home, so what the run leaves behind there is all it left.
TEST(Program, HeadlessWithoutADataDirWorksInAFreshOneSaysWhereAndRemovesItUnlessKept) {
    for (const bool keep : {false, true}) {
        TempDir home;
        std::filesystem::create_directories(home.path() + "/tmp");
        std::ofstream(home.path() + "/run.script") << kToTheMeadow << "dump during.json\nquit\n";
        const ProgramRun run =
            runProgram("TMPDIR='" + home.path() + "/tmp' " +
                           usagiIn(home, std::string("--headless ") + (keep ? "--keep-data " : "") +
                                             "--script run.script"),
                       home.path());
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string said = "headless without --data-dir: working in ";
        const auto at = run.err.find(said);
        ASSERT_NE(at, std::string::npos) << run.err;
        const std::string dir = run.err.substr(at + said.size(), run.err.find('\n', at) - at - said.size());
        EXPECT_EQ(dir.rfind(home.path() + "/tmp/usagi-", 0), 0u) << dir;
        std::ifstream during(home.path() + "/during.json");
        const auto dump = nlohmann::json::parse(during, nullptr, false);
        ASSERT_FALSE(dump.is_discarded());
        EXPECT_EQ(dump["data"]["numstart"], 1) << "the meadow's progress was kept in the fresh directory";
        EXPECT_EQ(std::filesystem::exists(dir + "/data.plist"), keep) << dir;
        EXPECT_EQ(emptyOrMissing(home.path() + "/tmp"), !keep);
        EXPECT_NE(run.err.find(keep ? "kept the temporary data directory " + dir
                                    : "removed the temporary data directory " + dir),
                  std::string::npos)
            << run.err;
        EXPECT_TRUE(emptyOrMissing(home.path() + "/xdg")) << "the player's data directory was touched";
        EXPECT_TRUE(emptyOrMissing(home.path() + "/.local"));
    }
}

// A mistyped script name is found before the run makes anything: no data directory, no log of one.
TEST(Program, AScriptThatCannotBeReadEndsTheRunBeforeAnythingIsMade) {
    TempDir home;
    std::filesystem::create_directories(home.path() + "/tmp");
    std::filesystem::create_directories(home.path() + "/a-folder");
    for (const char* script : {"missing.script", "a-folder"}) {
        for (const char* dataDir : {"", "--data-dir data "}) {
            const ProgramRun run =
                runProgram("TMPDIR='" + home.path() + "/tmp' " +
                               usagiIn(home, std::string("--headless --debug-log ") + dataDir + "--script " + script),
                           home.path());
            EXPECT_EQ(run.status, 1) << script << " " << dataDir;
            EXPECT_NE(run.err.find(std::string("cannot read the script ") + script), std::string::npos)
                << run.err;
            EXPECT_EQ(run.err.find("working in"), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find("native start"), std::string::npos) << run.err;
            EXPECT_TRUE(emptyOrMissing(home.path() + "/tmp")) << script;
            EXPECT_FALSE(std::filesystem::exists(home.path() + "/data")) << script;
        }
    }
}

TEST(Program, AWindowWithoutADisplaySaysSoAndSuggestsHeadless) {
    TempDir home;
    const ProgramRun run = runProgram(
        "unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER; SDL_AUDIODRIVER=dummy " + usagiIn(home, "--frames 3"),
        home.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("no display to open a window on"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("run with --headless"), std::string::npos) << run.err;
}

// Standard input answers a bad line and goes on, but the run's status still says that a line failed.
TEST(Program, StandardInputAnswersABadLineGoesOnAndEndsWithStatus1) {
    TempDir home;
    const ProgramRun run = runProgram(usagiIn(home, "--headless --data-dir data --script -"), home.path(),
                                      "frames 2\nbogus 1\ndump\nquit\n");
    EXPECT_EQ(run.status, 1) << run.err;
    std::istringstream lines(run.out);
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_EQ(first, "error: line 2: unknown command: 'bogus 1'");
    const auto dump = nlohmann::json::parse(second, nullptr, false);
    ASSERT_FALSE(dump.is_discarded()) << second;
    EXPECT_EQ(dump["frame"], 2);
    const ProgramRun clean =
        runProgram(usagiIn(home, "--headless --data-dir data --script -"), home.path(), "frames 2\ndump\n");
    EXPECT_EQ(clean.status, 0) << clean.err;
}

// On a tall phone the canvas is cut at the sides (the visible origin moves right); the top icon
// still hangs from the top right of the window, and the launcher logs the origin it was given.
TEST(Program, OnATallScreenTheTopIconGetsTheVisibleOrigin) {
    TempDir home;
    // A player who has been here before: the splash leads straight to the meadow.
    std::filesystem::create_directories(home.path() + "/data");
    std::ofstream(home.path() + "/data/data.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>numstart</key><integer>1</integer></dict></plist>\n";
    std::ofstream(home.path() + "/run.script") << "wait 2.5\ndump state.json\n";
    const ProgramRun run = runProgram(
        usagiIn(home, "--headless --window 720x1280 --data-dir data --debug-log --script run.script"), home.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("orign x = 96.000000 y = 0.000000"), std::string::npos) << run.err;
    std::ifstream file(home.path() + "/state.json");
    const auto dump = nlohmann::json::parse(file, nullptr, false);
    ASSERT_FALSE(dump.is_discarded());
    // 100 and 60 points in from the top right corner of what the screen shows (96 to 672 across).
    EXPECT_EQ(dump["ads"]["top"]["views"], nlohmann::json::parse("[[572.0, 964.0]]"));
}

// The player's console holds what they or a maintainer need; the game's debug lines come only with
// --debug-log. Two sessions for each setting: one from an unreadable save file (refused and kept
// aside), one on a full disk (every save fails, and is tried again every frame).
TEST(Program, TheDebugLinesComeOnlyWithDebugLogAndFailuresAlways) {
    const char* const debugLines[] = {
        "[main] native start", "see the plist file at", "onenter", "orign x = ", "end ========== 0",
        "[services] trackerSendView", "trying the failed save again",
        // and those of screens these sessions do not reach
        "===maxexp", "=========reset", "level==============", "onexit", "sound=========", "filepath ",
        "==end 4", "type=", "current index", "page size"};
    const std::string script = kToTheMeadow + "key back\nwait 1\nkey back\nwait 1\nquit\n";
    auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            out.push_back(line);
        }
        return out;
    };
    std::string quiet[2], talkative[2];
    for (const bool debugLog : {false, true}) {
        const std::string option = debugLog ? " --debug-log" : "";
        TempDir home;
        std::filesystem::create_directories(home.path() + "/data");
        std::ofstream(home.path() + "/data/data.plist") << "not a property list";
        std::ofstream(home.path() + "/run.script") << script;
        const ProgramRun refused =
            runProgram(usagiIn(home, "--headless --data-dir data --script run.script" + option), home.path());
        EXPECT_EQ(refused.status, 0) << refused.err;
        EXPECT_NE(refused.err.find("data.plist is unreadable"), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("save file was unreadable; kept it as"), std::string::npos) << refused.err;
        // The limit holds for the program alone: its standard error goes out through a pipe.
        const ProgramRun full = runProgram("(trap '' XFSZ; ulimit -f 0; " +
                                               usagiIn(home, "--headless --data-dir full --script run.script" +
                                                                 option) +
                                               ") 2>&1 | cat >&2",
                                           home.path());
        size_t failed = 0;
        for (const std::string& line : lines(full.err)) {
            failed += line.ends_with("write plist file failed");
        }
        if (debugLog) {
            EXPECT_GT(failed, 10u) << "a failed save is tried again every frame";
        } else {
            EXPECT_EQ(failed, 1u) << full.err;
        }
        for (const char* debugLine : debugLines) {
            if (!debugLog) {
                EXPECT_EQ(refused.err.find(debugLine), std::string::npos) << debugLine << "\n" << refused.err;
                EXPECT_EQ(full.err.find(debugLine), std::string::npos) << debugLine << "\n" << full.err;
            }
        }
        // Each setting runs in a home of its own, which the lines name.
        auto homeless = [&home](std::string text) {
            for (auto at = text.find(home.path()); at != std::string::npos; at = text.find(home.path())) {
                text.replace(at, home.path().size(), "HOME");
            }
            return text;
        };
        (debugLog ? talkative : quiet)[0] = homeless(refused.err);
        (debugLog ? talkative : quiet)[1] = homeless(full.err);
    }
    for (const char* debugLine : {"[main] native start", "see the plist file at", "onenter", "orign x = ",
                                  "end ========== 0", "[services] trackerSendView"}) {
        EXPECT_NE(talkative[0].find(debugLine), std::string::npos) << debugLine << "\n" << talkative[0];
    }
    EXPECT_NE(talkative[1].find("trying the failed save again"), std::string::npos) << talkative[1];
    // Whatever the option, the lines that say something are the same ones. Their figures may differ
    // (how many milliseconds a refused connection took), so digits are not compared.
    auto figureless = [](const std::string& text) {
        std::string out;
        for (const char c : text) {
            if (!(std::isdigit(static_cast<unsigned char>(c)) && !out.empty() && out.back() == '#')) {
                out += std::isdigit(static_cast<unsigned char>(c)) ? '#' : c;
            }
        }
        return out;
    };
    for (int i = 0; i < 2; ++i) {
        const std::string all = figureless(talkative[i]);
        for (const std::string& line : lines(quiet[i])) {
            EXPECT_NE(all.find(figureless(line)), std::string::npos) << line;
        }
    }
}

// The window as the player gets it, on an X server of the test's own: the size asked for, one
// attempt at the sound device (and so one message when there is none), the real clock.
TEST(Program, AWindowRunTakesItsSizeOpensTheSoundDeviceOnceAndKeepsTheRealClock) {
    Xvfb x;
    if (!x.start()) {
        GTEST_SKIP() << "Xvfb is not installed (or would not start)";
    }
    TempDir home;
    // The X, GL and D-Bus libraries that a window loads keep small allocations for the life of the
    // process, which a sanitizer build's leak checker would blame on the program; memory errors are
    // still caught. The headless tests check the program's own leaks.
    const ProgramRun run = runProgram(
        "ASAN_OPTIONS=detect_leaks=0 DISPLAY=" + x.display() + " SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=none " +
            usagiIn(home, "--window 300x400 --epoch 1900000000 --frames 20 --data-dir data"),
        home.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("window: 300 x 400"), std::string::npos) << run.err;
    size_t soundMessages = 0;
    for (auto at = run.err.find("audio: no sound device"); at != std::string::npos;
         at = run.err.find("audio: no sound device", at + 1)) {
        ++soundMessages;
    }
    EXPECT_EQ(soundMessages, 1u) << run.err;
    EXPECT_NE(run.err.find("--epoch applies to headless runs"), std::string::npos) << run.err;
}

// The seed fixes every random choice: where the rabbit and the cabbages stand on the meadow.
TEST(Program, TheSeedDecidesTheMeadow) {
    auto meadow = [](int seed) {
        TempDir dir;
        std::ofstream(dir.path() + "/data.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>numstart</key><integer>1</integer><key>tutorialstate</key><integer>9</integer>"
               "</dict></plist>\n";
        const std::string out = runUsagi(dir.path(), "wait 2.5\ndump\nquit\n", seed);
        const auto dump =
            nlohmann::json::parse(out.substr(std::min(out.find('{'), out.size())), nullptr, false);
        EXPECT_FALSE(dump.is_discarded()) << out;
        return dump.is_discarded() ? std::string() : dump["tree"].dump();
    };
    const std::string five = meadow(5);
    ASSERT_NE(five.find("Rabbit"), std::string::npos);
    EXPECT_EQ(meadow(5), five);
    EXPECT_NE(meadow(6), five);
}
