// The usagi program with its info request: against a server that stalls, and the whole road
// through the promotion server.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ChildProcess.h"
#include "HttpFixture.h"
#include "TempDir.h"
#include "stage/io/Plist.h"

using nlohmann::json;

namespace {

const std::string kUsagi = std::string(USAGI_BUILD_DIR) + "/usagi";
const std::string kPromoServer = std::string(USAGI_BUILD_DIR) + "/tools/promoserver/promoserver";

/// The next line of `child`'s output that is a JSON object, or null after 10 s without output.
json readDump(ChildProcess& child) {
    while (const std::optional<std::string> line = child.nextLine()) {
        if (!line->empty() && (*line)[0] == '{') {
            return json::parse(*line, nullptr, false);
        }
    }
    return nullptr;
}

/// Whether the tree holds a node with `tag`.
bool hasTag(const json& node, int tag) {
    if (node.value("tag", -1) == tag) {
        return true;
    }
    for (const json& child : node.value("children", json::array())) {
        if (hasTag(child, tag)) {
            return true;
        }
    }
    return false;
}

TEST(ProgramInfo, TheGamePlaysOnWhileTheServerStallsAndEndsAtOnce) {
    SilentServer silent;
    TempDir data;
    ChildProcess usagi({kUsagi, "--headless", "--data-dir", data.path(), "--info-url",
                        silent.url("/usagi/info.php"), "--script", "-"});
    usagi.send("frames 120\ndump\n");
    const json dump = readDump(usagi);
    ASSERT_TRUE(dump.is_object());
    EXPECT_GE(dump["frame"].get<int>(), 120);
    EXPECT_EQ(dump["info"]["request"], "pending");
    EXPECT_EQ(dump["scene"]["layer"], "Opening") << "the splash handed over while the request hung";

    const auto begin = std::chrono::steady_clock::now();
    usagi.send("quit\n");
    usagi.closeInput();
    EXPECT_EQ(usagi.wait(), 0);
    const auto spent = std::chrono::steady_clock::now() - begin;
    // A deadline far below the 10-s and 30-s time-outs the stalled transfer would otherwise run into.
    EXPECT_LT(spent, std::chrono::seconds(2)) << std::chrono::duration<double>(spent).count() << " s";
}

TEST(ProgramInfo, ThePromotionServerShowsTheWholeRoad) {
    const std::string url = refusedUrl("/usagi/info.php"); // a free port for the server
    const std::string port = url.substr(std::string("http://127.0.0.1:").size(),
                                        url.find('/', 17) - std::string("http://127.0.0.1:").size());
    ChildProcess server({kPromoServer, "--port", port});
    httplib::Client probe("127.0.0.1", std::stoi(port));
    bool up = false;
    for (int i = 0; i < 500 && !up; ++i) {
        up = static_cast<bool>(probe.Get("/usagi/info.php"));
        if (!up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ASSERT_TRUE(up) << "the promotion server did not come up on port " << port;

    TempDir data;
    ASSERT_TRUE(stage::Plist::writeFile(stage::Value(stage::ValueMap{{"exp", stage::Value(3000)},
                                                                     {"tutorialstate", stage::Value(9)},
                                                                     {"numstart", stage::Value(5)},
                                                                     {"reviewflg", stage::Value(true)}}),
                                        data.path() + "/data.plist"));
    ChildProcess usagi({kUsagi, "--headless", "--data-dir", data.path(), "--info-url", url, "--script", "-"});
    // The splash lasts 90 frames: one frame at a time, with real time between them for the network,
    // until both pictures are in.
    json info;
    for (int i = 0; i < 80; ++i) {
        usagi.send("frames 1\ndump\n");
        info = readDump(usagi)["info"];
        if (info["cached"].size() == 2) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(info["request"], "answered");
    EXPECT_EQ(info["review_version"], 2);
    EXPECT_EQ(info["chosen"], 0);
    ASSERT_EQ(info["cached"], json({"banner_a.png", "banner_b.png"}));

    usagi.send("wait 2\ndump\n");
    const json dump = readDump(usagi);
    EXPECT_EQ(dump["scene"]["layer"], "Game");
    EXPECT_TRUE(hasTag(dump["tree"], 1024)) << "the cross-promotion window";
    bool reported = false;
    for (const json& call : dump["calls"]) {
        reported =
            reported || (call["op"] == "trackerSendView" && call["args"][0] == "yarbadimp_jp.example.promo");
    }
    EXPECT_TRUE(reported);
    usagi.closeInput();
    EXPECT_EQ(usagi.wait(), 0);
    server.terminate();
}

} // namespace
