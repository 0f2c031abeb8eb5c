// The usagi program with its info request: against a server that stalls, and the whole road
// through the promotion server.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "HttpFixture.h"
#include "TempDir.h"
#include "stage/io/Plist.h"

using nlohmann::json;

namespace {

const std::string kUsagi = std::string(USAGI_BUILD_DIR) + "/usagi";
const std::string kPromoServer = std::string(USAGI_BUILD_DIR) + "/tools/promoserver/promoserver";

/// A child program with its standard input and output in our hands; standard error is dropped.
class Child {
public:
    explicit Child(std::vector<std::string> args) {
        int toChild[2], fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(toChild[0], 0);
            ::dup2(fromChild[1], 1);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            ::close(toChild[1]);
            ::close(fromChild[0]);
            std::vector<char*> argv;
            for (auto& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        in_ = toChild[1];
        out_ = fromChild[0];
    }
    ~Child() {
        closeInput();
        if (out_ >= 0) {
            ::close(out_);
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    void send(const std::string& line) {
        ASSERT_EQ(::write(in_, line.data(), line.size()), ssize_t(line.size()));
    }
    void closeInput() {
        if (in_ >= 0) {
            ::close(in_);
            in_ = -1;
        }
    }
    /// The next line of output that is a JSON object, or null after 10 s without one.
    json readDump() {
        for (;;) {
            std::string line;
            char c = 0;
            for (;;) {
                pollfd p{out_, POLLIN, 0};
                if (::poll(&p, 1, 10'000) <= 0 || ::read(out_, &c, 1) != 1) {
                    return nullptr;
                }
                if (c == '\n') {
                    break;
                }
                line += c;
            }
            if (!line.empty() && line[0] == '{') {
                return json::parse(line, nullptr, false);
            }
        }
    }
    /// Waits for the end; the exit status, or -1 when it was not a normal exit.
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void terminate() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            wait();
        }
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
};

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
    Child usagi({kUsagi, "--headless", "--data-dir", data.path(), "--info-url", silent.url("/usagi/info.php"),
                 "--script", "-"});
    usagi.send("frames 120\ndump\n");
    const json dump = usagi.readDump();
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
    Child server({kPromoServer, "--port", port});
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
    Child usagi({kUsagi, "--headless", "--data-dir", data.path(), "--info-url", url, "--script", "-"});
    // The splash lasts 90 frames: one frame at a time, with real time between them for the network,
    // until both pictures are in.
    json info;
    for (int i = 0; i < 80; ++i) {
        usagi.send("frames 1\ndump\n");
        info = usagi.readDump()["info"];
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
    const json dump = usagi.readDump();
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
