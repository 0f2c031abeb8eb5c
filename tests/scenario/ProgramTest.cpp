#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "TempDir.h"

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
                                                     "quit\n");
    ASSERT_FALSE(out.empty());
    const auto dump = nlohmann::json::parse(out.substr(out.find('{')), nullptr, false);
    ASSERT_FALSE(dump.is_discarded()) << out;
    EXPECT_EQ(dump["scene"]["layer"], "Game");
    EXPECT_EQ(dump["epoch"], 1900000000 + 6);
    EXPECT_EQ(dump["data"]["numstart"], 1);
    EXPECT_EQ(dump["settings"]["keysound"], 1);
    EXPECT_EQ(dump["audio"]["music"]["file"], "bgm.mp3");
    EXPECT_TRUE(dump["ads"].is_object());
    EXPECT_TRUE(dump["calls"].is_array());
    EXPECT_GT(std::filesystem::file_size(shot), 10000u);
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/data.plist"));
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
