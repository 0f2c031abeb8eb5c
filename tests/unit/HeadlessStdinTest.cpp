// The step-by-step automation interface: another program writes one command at a time to a
// headless run and reads each dump before it sends the next.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "ChildProcess.h"

namespace {

const std::string kApp = std::string(USAGI_BUILD_DIR) + "/tests/headless_stdin_app";

} // namespace

TEST(HeadlessStdin, EachCommandRunsAsItArrivesAndEveryDumpIsALine) {
    ChildProcess driver({kApp});
    driver.send("frames 2\ndump\n");
    const std::string first = driver.readLine();
    ASSERT_FALSE(first.empty()) << "no dump while standard input stays open";
    const nlohmann::json a = nlohmann::json::parse(first);
    EXPECT_EQ(a["frame"], 2);
    EXPECT_EQ(a["epoch"], 1'000'000);

    driver.send("tap 120 340\nbad command\ndump\n");
    EXPECT_EQ(driver.readLine(), "error: line 4: unknown command: 'bad command'");
    const nlohmann::json b = nlohmann::json::parse(driver.readLine());
    EXPECT_EQ(b["frame"], 4);
    const nlohmann::json& marker = b["tree"]["children"][0]["children"][0];
    EXPECT_EQ(marker["x"], 120.0);
    EXPECT_EQ(marker["y"], 340.0);

    driver.send("quit\n");
    driver.closeInput();
    EXPECT_EQ(driver.wait(), 0);
}
