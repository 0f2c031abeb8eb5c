// A window session on an X server of the test's own, driven by real mouse and key events, recorded
// and played back headless: the replay must reach the state the window itself ended in.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ChildProcess.h"
#include "DumpBoxes.h"
#include "GameTags.h"
#include "HttpFixture.h"
#include "RunProgram.h"
#include "SampleRecording.h"
#include "TempDir.h"
#include "Xvfb.h"

using nlohmann::json;
using stage::Vec2;

namespace {

const std::string kUsagi = std::string(USAGI_BUILD_DIR) + "/usagi";
const std::string kPromoServer = std::string(USAGI_BUILD_DIR) + "/tools/promoserver/promoserver";
constexpr int kSeed = 3;
// A 3:4 window shows the whole canvas without bars: a design point maps straight to a pixel.
constexpr int kWindowW = 600;
constexpr int kWindowH = 800;

void pause(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

json readJson(const std::string& path) {
    return json::parse(slurp(path), nullptr, false);
}

/// The records of a recording's session file, the cut-off last line left out.
std::vector<json> records(const std::string& dir) {
    std::vector<json> out;
    std::istringstream in(slurp(dir + "/session.jsonl"));
    for (std::string line; std::getline(in, line);) {
        const json j = json::parse(line, nullptr, false);
        if (j.is_object()) {
            out.push_back(j);
        }
    }
    return out;
}

int countKind(const std::vector<json>& recs, const std::string& kind) {
    int n = 0;
    for (const json& r : recs) {
        n += r.value("k", "") == kind;
    }
    return n;
}

/// The meadow's save, its times taken from the real clock that a window keeps.
void writeSave(const std::string& dir) {
    sample::writeMeadowSave(dir, static_cast<std::int64_t>(std::time(nullptr)));
}

/// The promotion server on a port of its own, up before the constructor returns.
class PromoServer {
public:
    PromoServer() : url_(refusedUrl("/usagi/info.php")) {
        const std::string port = url_.substr(17, url_.find('/', 17) - 17);
        child_ = std::make_unique<ChildProcess>(std::vector<std::string>{kPromoServer, "--port", port});
        httplib::Client probe("127.0.0.1", std::stoi(port));
        for (int i = 0; i < 500 && !up_; ++i) {
            up_ = static_cast<bool>(probe.Get("/usagi/info.php"));
            if (!up_) {
                pause(0.01);
            }
        }
    }
    bool up() const { return up_; }
    const std::string& url() const { return url_; }
    void stop() { child_->terminate(); }

private:
    std::string url_;
    std::unique_ptr<ChildProcess> child_;
    bool up_ = false;
};

/// The usagi window on the test's X server, and the player's hands: the mouse and the keyboard
/// through xdotool, which hands the server the same events a real mouse and keyboard make.
class WindowSession {
public:
    static bool available() {
        struct stat st {};
        return stat("/usr/bin/xdotool", &st) == 0;
    }

    /// `shell`, when given, is put in front of the program on a shell line (limits, where its log
    /// goes).
    WindowSession(const Xvfb& x, const std::vector<std::string>& options, std::string recording,
                  const std::string& shell = "")
        : display_(x.display()), recording_(std::move(recording)) {
        ::setenv("DISPLAY", display_.c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        ::setenv("SDL_AUDIODRIVER", "none", 1);
        // The X and GL libraries keep allocations for the life of a window process, which a
        // sanitizer build's leak checker would blame on the program.
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        std::vector<std::string> args{kUsagi, "--window", std::to_string(kWindowW) + "x" + std::to_string(kWindowH)};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"--record", recording_});
        if (!shell.empty()) {
            std::string line = shell;
            for (const std::string& a : args) {
                line += " '" + a + "'";
            }
            args = {"/bin/sh", "-c", line};
        }
        child_ = std::make_unique<ChildProcess>(args);
        for (int i = 0; i < 400 && window_.empty(); ++i) {
            pause(0.05);
            window_ = output("search --onlyvisible --class usagi");
            window_ = window_.substr(0, window_.find('\n'));
        }
    }
    bool open() const { return !window_.empty(); }

    /// Waits until the game has run `seconds` more of its own time, read from the frames of the
    /// recording: a loaded machine runs fewer frames a second, and the game's animations go by
    /// the frames, not by the clock on the wall.
    void play(double seconds) {
        target_ += seconds;
        for (int i = 0; i < 3000 && gameTime() < target_; ++i) {
            pause(0.01);
        }
    }
    ChildProcess& process() { return *child_; }

    /// A click of the left button at a design point.
    void click(Vec2 p) { xdo("mousemove --window " + window_ + " " + pixel(p) + " click 1"); }
    /// The button held down at `from`, the mouse moved to `to` in `steps`, the button let go.
    void drag(Vec2 from, Vec2 to, int steps) {
        xdo("mousemove --window " + window_ + " " + pixel(from) + " mousedown 1");
        for (int i = 1; i <= steps; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(steps);
            pause(0.03);
            xdo("mousemove --window " + window_ + " " + pixel({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}));
        }
        xdo("mouseup 1");
    }
    /// A key pressed and released (it goes to the window under the pointer).
    void key(const std::string& name) { xdo("key " + name); }
    /// The window taken off the screen and put back: the app goes to the background and returns.
    void hideAndShow() {
        xdo("windowunmap --sync " + window_);
        pause(0.4);
        xdo("windowmap --sync " + window_);
    }

private:
    static std::string pixel(Vec2 p) {
        const double scale = static_cast<double>(kWindowW) / 768;
        return std::to_string(static_cast<int>(p.x * scale + 0.5)) + " " +
               std::to_string(static_cast<int>((1024 - p.y) * scale + 0.5));
    }
    // A step the X server refused is the environment's fault, not the game's; it is named so.
    void xdo(const std::string& args) const {
        const std::string line = "DISPLAY=" + display_ + " xdotool " + args + " 2>&1";
        const int status = std::system((line + " >/dev/null").c_str());
        EXPECT_EQ(status, 0) << "xdotool " << args << " failed (window " << window_ << ")";
    }
    std::string output(const std::string& args) const {
        std::string out;
        if (FILE* p = ::popen(("DISPLAY=" + display_ + " xdotool " + args + " 2>/dev/null").c_str(), "r")) {
            char buffer[256];
            while (std::fgets(buffer, sizeof buffer, p)) {
                out += buffer;
            }
            ::pclose(p);
        }
        return out;
    }

    double gameTime() const {
        double sum = 0;
        for (const json& r : records(recording_)) {
            if (r.value("k", "") == "frame") {
                sum += r.value("dt", 0.0);
            }
        }
        return sum;
    }

    std::string display_;
    std::string recording_;
    double target_ = 0;
    std::string window_;
    std::unique_ptr<ChildProcess> child_;
};

/// The meadow of `dataDir`'s save with the seed of the session, headless, for where things stand
/// when it opens: the cabbages are placed by the seed alone.
json meadowAtStart(const std::string& dataDir, const std::string& infoUrl) {
    TempDir copy;
    std::filesystem::copy(dataDir, copy.path(), std::filesystem::copy_options::recursive |
                                                    std::filesystem::copy_options::overwrite_existing);
    const ProgramRun run = runProgram("'" + kUsagi + "' --headless --seed " + std::to_string(kSeed) + " --epoch " +
                                          std::to_string(std::time(nullptr)) + " --data-dir '" + copy.path() +
                                          "' --info-url " + infoUrl + " --script -",
                                      copy.path(), "wait 2.5\ndump\nquit\n");
    return json::parse(run.out.substr(std::min(run.out.find('{'), run.out.size())), nullptr, false);
}

/// Replays `dir` headless; its last line of output is the dump.
ProgramRun replay(const std::string& dir, const std::string& more = "") {
    return runProgram("'" + kUsagi + "' --replay '" + dir + "'" + more, dir);
}

json lastJsonLine(const std::string& out) {
    const std::size_t at = out.rfind("\n{");
    return json::parse(at == std::string::npos ? out : out.substr(at + 1), nullptr, false);
}

TEST(ProgramRecord, AWindowSessionReplaysHeadlessToTheStateTheWindowEndedIn) {
    Xvfb x;
    if (!WindowSession::available() || !x.start()) {
        GTEST_SKIP() << "Xvfb or xdotool is not installed (or the server would not start)";
    }
    PromoServer promo;
    ASSERT_TRUE(promo.up());
    TempDir home;
    const std::string data = home.path() + "/data", rec = home.path() + "/rec";
    std::filesystem::create_directory(data);
    writeSave(data);
    const json start = meadowAtStart(data, promo.url());
    ASSERT_TRUE(start.is_object());
    const json cabbage = boxes::find(start["tree"], boxes::touchableClass("Food"));
    const json bookButton = boxes::find(boxes::find(start["tree"], boxes::tagged(tag::BookButton)),
                                        boxes::touchableClass("MenuItemSprite"));
    ASSERT_FALSE(cabbage.is_null()) << start["tree"].dump();
    ASSERT_FALSE(bookButton.is_null()) << start["tree"].dump();

    WindowSession window(x, {"--seed", std::to_string(kSeed), "--data-dir", data, "--info-url", promo.url()}, rec);
    ASSERT_TRUE(window.open()) << "no window appeared";
    window.play(3.0); // the splash, then the meadow
    // A meal: the rabbit runs to the cabbage and eats it there...
    const Vec2 meal = boxes::middle(cabbage);
    window.click(meal);
    window.play(1.8);
    // ...and is patted where it ate, standing on the cabbage's spot.
    window.click({meal.x, boxes::box(cabbage).origin.y + 70});
    window.play(0.6);
    window.key("space"); // a shake
    window.play(1.0);
    window.click(boxes::middle(bookButton));
    window.play(1.0);
    window.drag({560, 400}, {200, 400}, 8); // a page of the book swiped on
    window.play(1.0);
    window.key("Escape"); // the back key
    window.play(1.0);
    window.hideAndShow();
    window.play(1.0);
    window.process().terminate(); // the window closed
    promo.stop();                 // nothing of the replay may need it

    const json windowEnd = readJson(rec + "/end.json");
    ASSERT_TRUE(windowEnd.is_object()) << "the window wrote no end state";
    const std::vector<json> recs = records(rec);
    // Everything the player did arrived as real events and is in the recording.
    EXPECT_GE(countKind(recs, "touch"), 2 * 3 + 8);
    EXPECT_EQ(countKind(recs, "accel"), 1);
    EXPECT_EQ(countKind(recs, "key_up"), 1);
    EXPECT_EQ(countKind(recs, "background"), 1);
    EXPECT_EQ(countKind(recs, "foreground"), 1);
    EXPECT_EQ(countKind(recs, "answer"), 3) << "the info document and its two pictures";
    EXPECT_EQ(countKind(recs, "end"), 1);
    // The clock the recording notes is the real one, read afresh for every frame: it moves on
    // through the session, second by second, and never back.
    std::set<std::int64_t> seconds;
    std::int64_t lastClock = -1;
    for (const json& r : recs) {
        if (r.value("k", "") == "frame") {
            const std::int64_t clock = r["clock"].get<std::int64_t>();
            EXPECT_GE(clock, lastClock) << "the clock went back";
            lastClock = clock;
            seconds.insert(clock);
        }
    }
    EXPECT_GE(seconds.size(), 9u) << "a session of ten seconds and more";
    // And it did what it meant to on the window's meadow.
    EXPECT_EQ(windowEnd["data"]["currentnum"], 2) << "a cabbage eaten";
    EXPECT_EQ(windowEnd["data"]["patnum"], 2) << "one pat";
    EXPECT_EQ(windowEnd["data"]["food2currentnum"], 1) << "a carrot fell";
    EXPECT_EQ(windowEnd["info"]["cached"], json({"banner_a.png", "banner_b.png"}));

    const ProgramRun run = replay(rec);
    EXPECT_EQ(run.status, 0) << run.err;
    const json replayed = lastJsonLine(run.out);
    ASSERT_TRUE(replayed.is_object()) << run.out;
    for (const char* part : {"data", "info", "tree", "calls", "book", "ended"}) {
        EXPECT_EQ(replayed[part], windowEnd[part]) << part;
    }
    EXPECT_NE(run.err.find("the end state is the window's own"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("parted"), std::string::npos) << run.err;

    // The same session with its touches lost: the replay says where it went another way, between
    // the last check it agreed with and the first after the first touch.
    const std::string lost = home.path() + "/lost";
    std::filesystem::copy(rec, lost, std::filesystem::copy_options::recursive);
    std::string kept;
    std::int64_t firstTouch = -1;
    std::istringstream lines(slurp(rec + "/session.jsonl"));
    for (std::string line; std::getline(lines, line);) {
        const json r = json::parse(line, nullptr, false);
        if (r.is_object() && r.value("k", "") == "touch") {
            firstTouch = firstTouch < 0 ? r["f"].get<std::int64_t>() : firstTouch;
        } else {
            kept += line + "\n";
        }
    }
    std::ofstream(lost + "/session.jsonl", std::ios::binary | std::ios::trunc) << kept;
    const ProgramRun parted = replay(lost);
    EXPECT_EQ(parted.status, 0) << parted.err;
    const std::string said = "replay: parted from the session between frame ";
    const std::size_t at = parted.err.find(said);
    ASSERT_NE(at, std::string::npos) << parted.err;
    long long agreed = -1, differed = -1;
    ASSERT_EQ(std::sscanf(parted.err.c_str() + at + said.size(), "%lld and frame %lld", &agreed, &differed), 2);
    EXPECT_LT(agreed, firstTouch);
    EXPECT_GE(differed, firstTouch);
    EXPECT_LE(differed - agreed, 30) << "from one check to the next";
}

TEST(ProgramRecord, ASessionKilledMidwayReplaysUpToItsLastWholeFrame) {
    Xvfb x;
    if (!WindowSession::available() || !x.start()) {
        GTEST_SKIP() << "Xvfb or xdotool is not installed (or the server would not start)";
    }
    TempDir home;
    const std::string data = home.path() + "/data", rec = home.path() + "/rec";
    std::filesystem::create_directory(data);
    writeSave(data);
    WindowSession window(x, {"--seed", std::to_string(kSeed), "--data-dir", data, "--info-url", refusedUrl("/usagi/info.php")},
                         rec);
    ASSERT_TRUE(window.open()) << "no window appeared";
    window.play(2.5);
    window.click({384, 400});
    window.play(0.5);
    window.process().signal(SIGKILL);
    window.process().wait();

    const std::vector<json> recs = records(rec);
    const int frames = countKind(recs, "frame");
    ASSERT_GT(frames, 30);
    EXPECT_EQ(countKind(recs, "touch"), 2) << "the click, half a second before the end, is in";
    EXPECT_FALSE(std::filesystem::exists(rec + "/end.json"));
    const ProgramRun run = replay(rec);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(std::to_string(frames) + " of " + std::to_string(frames) + " recorded frames played"),
              std::string::npos)
        << run.err;
    const json whole = lastJsonLine(run.out);
    ASSERT_TRUE(whole.is_object()) << run.out;
    EXPECT_EQ(whole["frame"], frames);
    EXPECT_FALSE(whole["ended"].get<bool>());

    // Stopped halfway, the replay stands where the session stood then.
    const ProgramRun half = replay(rec, " --until " + std::to_string(frames / 2));
    EXPECT_EQ(half.status, 0) << half.err;
    EXPECT_EQ(lastJsonLine(half.out)["frame"], frames / 2);
}

// A disk that fills up (here: a file size limit) stops the recording, never the game: the log says
// so once, the recording ends on a whole frame with a line saying why, and it replays up to there.
TEST(ProgramRecord, ARecordingOnAFullDiskStopsThereAndTheGameGoesOn) {
    Xvfb x;
    if (!WindowSession::available() || !x.start()) {
        GTEST_SKIP() << "Xvfb or xdotool is not installed (or the server would not start)";
    }
    TempDir home;
    const std::string data = home.path() + "/data", rec = home.path() + "/rec", err = home.path() + "/err";
    std::filesystem::create_directory(data);
    writeSave(data);
    // 12 KB: the start and two or three seconds of frames.
    WindowSession window(
        x, {"--seed", std::to_string(kSeed), "--data-dir", data, "--info-url", refusedUrl("/usagi/info.php")},
        rec, "trap '' XFSZ; ulimit -f 12; exec 2>'" + err + "'; exec");
    ASSERT_TRUE(window.open()) << "no window appeared";
    for (int i = 0; i < 1000 && slurp(err).find("cannot write the recording") == std::string::npos; ++i) {
        pause(0.01);
    }
    window.click({384, 400});
    pause(0.5);
    EXPECT_FALSE(window.process().waitStatus(0)) << "the game goes on";
    window.process().terminate();

    const std::string log = slurp(err);
    const std::string said =
        "record: cannot write the recording any more (File too large); it ends after frame ";
    ASSERT_NE(log.find(said), std::string::npos) << log;
    EXPECT_EQ(log.find("cannot write the recording"), log.rfind("cannot write the recording")) << "said once";
    const std::vector<json> recs = records(rec);
    const int frames = countKind(recs, "frame");
    ASSERT_GT(frames, 30);
    EXPECT_NE(log.find(said + std::to_string(frames) + " "), std::string::npos) << log;
    ASSERT_FALSE(recs.empty());
    EXPECT_EQ(recs.back(), json({{"k", "stop"}, {"f", frames + 1}, {"why", "File too large"}}));

    const ProgramRun run = replay(rec);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(
        run.err.find(std::to_string(frames) + " of " + std::to_string(frames) + " recorded frames played"),
        std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("the recording stopped after frame " + std::to_string(frames)), std::string::npos)
        << run.err;
    EXPECT_EQ(lastJsonLine(run.out)["frame"], frames);
}

} // namespace
