// The headless runner: script lines, virtual time and clock, the lifecycle and the state dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "EngineFixture.h"
#include "stage/audio/AudioEngine.h"
#include "stage/audio/RecordingAudioBackend.h"
#include "stage/base/Clock.h"
#include "stage/events/EventListenerKeyboard.h"
#include "stage/events/EventListenerTouchOneByOne.h"
#include "stage/scene/Application.h"
#include "stage/scene/EventDispatcher.h"
#include "stage/scene/Layer.h"

using namespace stage;

namespace {

// A game in miniature: one layer that counts taps and plays a sound on each, and ends on back.
class Meadow : public Layer {
public:
    static RefPtr<Meadow> create() { return createNode<Meadow>(); }
    bool init() override {
        if (!Layer::init()) {
            return false;
        }
        RefPtr<EventListenerTouchOneByOne> touch = EventListenerTouchOneByOne::create();
        touch->onTouchBegan = [](Touch*) { return true; };
        // A tap is counted when the touch ends, so the sound belongs to the frame of the lift and
        // not to that of the press.
        touch->onTouchEnded = [this](Touch* t) {
            ++taps;
            last = t->getLocation();
            AudioEngine::playEffect("eat.mp3");
        };
        Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(touch, this);
        RefPtr<EventListenerKeyboard> keys = EventListenerKeyboard::create();
        // The loop ends on the release of the back key. Script lines after it are still carried
        // out, but no further frames run.
        keys->onKeyReleased = [](int code) {
            if (code == EventListenerKeyboard::kKeyBack) {
                Director::getInstance()->end();
            }
        };
        Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys, this);
        // Without this update would not be called, and the count of updates is how a test sees
        // that the loop ran or stood still.
        scheduleUpdate();
        return true;
    }
    void update(float) override { ++updates; }
    int taps = 0;
    int updates = 0;
    Vec2 last;
};

// The program under test. The volume and the two preloads it sets at launch are looked up again by
// the test of the dump.
class TestApp : public Application {
public:
    bool applicationDidFinishLaunching() override {
        AudioEngine::setEffectsVolume(0.3f);
        AudioEngine::preloadEffect("eat.mp3");
        AudioEngine::preloadBackgroundMusic("bgm.mp3");
        RefPtr<Scene> scene = Scene::create();
        RefPtr<Meadow> layer = Meadow::create();
        // A plain pointer is enough: the local reference ends with this method, but the scene
        // holds the layer as its child and the Director runs the scene.
        meadow = layer.get();
        scene->addChild(layer);
        Director::getInstance()->runWithScene(scene);
        return true;
    }
    void applicationDidEnterBackground() override { ++backgrounds; }
    void applicationWillEnterForeground() override {}
    Meadow* meadow = nullptr;
    int backgrounds = 0;
};

class HeadlessTest : public enginetest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // This has to come before the launch, which already preloads two sounds that a test later
        // expects in the recording.
        AudioEngine::setBackend(nullptr); // a fresh recording back end
        // Each test starts from the same window size and the same virtual epoch, 1'700'000'000,
        // which the clock expectations build on.
        ASSERT_TRUE(Headless::launch(app, {{768, 1024}, 1'700'000'000}));
    }
    void TearDown() override {
        EngineTest::TearDown();
        // The virtual clock serves the whole process, so the system's time is put back for the
        // tests that follow.
        Clock::useSystem();
    }
    // Returns how many lines failed: at most 1 when the script stops at its first failure,
    // possibly more when it answers and goes on. Dumps and answers collect in `out` over all the
    // runs of one test.
    int run(const std::string& script, Headless::OnFailure onFailure = Headless::OnFailure::Stop) {
        std::istringstream in(script);
        return Headless::runScript(in, out, onFailure);
    }
    TestApp app;
    std::ostringstream out;
};

} // namespace

TEST_F(HeadlessTest, InteractiveScriptsAnswerFailingLinesAndGoOn) {
    const int bad = run("# a comment line\n"
                        "frames 60   # one second\n"
                        "tap 100 200\n"
                        "jump 3\n"
                        "tap 100 abc\n"
                        "frames -1\n"
                        "clock +3600\n"
                        "clock 5\n"
                        "key back\n"
                        "wait 0.5\n",
                        Headless::OnFailure::Answer);
    EXPECT_EQ(bad, 4);
    EXPECT_EQ(out.str(), "error: line 4: unknown command: 'jump 3'\n"
                         "error: line 5: 'abc' is not a number: 'tap 100 abc'\n"
                         "error: line 6: expects a frame count from 0 to 100000000: 'frames -1'\n"
                         "error: line 8: expects 'clock +SECONDS' or 'clock =EPOCH': 'clock 5'\n");
    EXPECT_TRUE(Log::contains("script line 4: unknown command: 'jump 3'"));
    EXPECT_EQ(app.meadow->taps, 1);
    EXPECT_EQ(app.meadow->last, Vec2(100, 200));
    // 60 + 2 frames of the tap + 30 of the wait; the back key ended the loop after frame 63.
    EXPECT_DOUBLE_EQ(Headless::time(), 92.0 / 60.0);
    EXPECT_EQ(Clock::now(), 1'700'000'000 + 3600 + 1); // 92 frames: one whole second passed
    // The 60 frames and the tap's 2 make 62, and the back key takes effect in the first frame of
    // the wait. The other 29 frames of the wait pass as time only.
    EXPECT_EQ(Director::getInstance()->getTotalFrames(), 63u);
    EXPECT_TRUE(Director::getInstance()->isEnded());
}

// A script file is a program: what follows a failing line relies on it, so the run stops there.
TEST_F(HeadlessTest, AScriptFileStopsAtItsFirstFailingLine) {
    // A plain file used below as if it were a folder, so a dump beneath it cannot be written
    // whatever the user's rights.
    const std::string notADir = std::string(USAGI_BUILD_DIR) + "/headless_test_file";
    std::ofstream(notADir) << "a file, not a folder";
    Headless::setScreenshotHook([](const std::string&) { return false; }); // a full disk, say
    struct Case {
        const char* failing;
        // Only a part of the log line, matched anywhere in it.
        const char* message;
    };
    // Several values lie one past a limit, such as 100000001 frames. Others would break a careless
    // reading: 1e999 is too large for a double, and 9223372036854775000 is so near the 64-bit
    // maximum that adding the present time would overflow.
    const Case cases[] = {
        {"jump 3", "line 2: unknown command: 'jump 3'"},
        // Plain decimal numbers only, whatever the C library's own reading would take.
        {"tap 0x10 5", "line 2: '0x10' is not a number"},
        {"tap infinity 5", "line 2: 'infinity' is not a number"},
        {"wait 1e999", "line 2: '1e999' is not a number"},
        {"wait 1000001", "line 2: expects seconds from 0 to 1000000: 'wait 1000001'"},
        {"frames 100000001", "line 2: expects a frame count from 0 to 100000000"},
        {"clock =9223372036854775000", "line 2: expects 'clock =EPOCH' with 0 to 32503680000"},
        {"clock =-1", "line 2: expects 'clock =EPOCH' with 0 to 32503680000"},
        {"clock +-5", "line 2: expects 'clock +SECONDS' with 0 to 3155760000 seconds"},
        {"clock +9223372036854775000", "line 2: expects 'clock +SECONDS' with 0 to 3155760000 seconds"},
        {"screenshot shot.png", "line 2: cannot write the screenshot 'shot.png'"},
        {"dump x.json y", "line 2: expects at most a file name"},
        {"quit now", "line 2: takes no arguments"},
        // A word too many or too few, command by command.
        {"frames 1 2", "line 2: expects a frame count from 0 to 100000000: 'frames 1 2'"},
        {"frames", "line 2: expects a frame count from 0 to 100000000"},
        {"wait 1 2", "line 2: expects 1 number: 'wait 1 2'"},
        {"tap 100", "line 2: expects 2 numbers: 'tap 100'"},
        {"down 1 2 3", "line 2: expects 2 numbers"},
        {"move 1", "line 2: expects 2 numbers"},
        {"up 1 2 3", "line 2: expects 2 numbers"},
        {"swipe 1 2 3 4", "line 2: expects 5 numbers"},
        {"swipe 1 2 3 4 5 6", "line 2: expects 5 numbers"},
        {"swipe 1 2 3 4 3601", "line 2: expects a swipe of 0 to 3600 seconds"},
        {"swipe 1 2 3 4 -1", "line 2: expects a swipe of 0 to 3600 seconds"},
        {"accel 1 2", "line 2: expects 3 numbers"},
        {"shake hard", "line 2: takes no arguments: 'shake hard'"},
        {"key back twice", "line 2: only 'key back' is known"},
        {"key home", "line 2: only 'key back' is known"},
        {"key", "line 2: only 'key back' is known"},
        {"background now", "line 2: takes no arguments: 'background now'"},
        {"foreground now", "line 2: takes no arguments: 'foreground now'"},
        {"clock +1 +2", "line 2: expects 'clock +SECONDS' or 'clock =EPOCH'"},
        {"clock +", "line 2: expects 'clock +SECONDS' or 'clock =EPOCH'"},
        {"clock +3155760001", "line 2: expects 'clock +SECONDS' with 0 to 3155760000 seconds"},
        {"clock =32503680001", "line 2: expects 'clock =EPOCH' with 0 to 32503680000"},
        {"screenshot", "line 2: expects a file name"},
        {"screenshot a.png b.png", "line 2: expects a file name"},
        {"resize 390", "line 2: expects a width and a height in pixels from 1 to 16384"},
        {"resize 0 844", "line 2: expects a width and a height in pixels from 1 to 16384"},
        {"resize 390.5 844", "line 2: expects a width and a height in pixels from 1 to 16384"},
        {"resize 390 16385", "line 2: expects a width and a height in pixels from 1 to 16384"},
        {"insets 1 2 3", "line 2: expects 4 numbers"},
        {"insets 0 0 -1 0", "line 2: expects four insets (top left bottom right) in pixels from 0 to 16384"},
    };
    for (const Case& c : cases) {
        // Many cases share a message, so a line left from the case before could satisfy the check.
        Log::clear();
        const auto framesBefore = Director::getInstance()->getTotalFrames();
        EXPECT_EQ(run(std::string("frames 1\n") + c.failing + "\nframes 5\n"), 1) << c.failing;
        EXPECT_TRUE(Log::contains(c.message)) << c.failing << "\n" << Log::recent().back();
        EXPECT_TRUE(Log::contains("script stopped at line 2")) << c.failing;
        // The frame count runs on from case to case, so the difference is compared: 1 for the
        // first line, where 6 would mean that the script went on.
        EXPECT_EQ(Director::getInstance()->getTotalFrames(), framesBefore + 1) << "nothing after " << c.failing;
    }
    EXPECT_TRUE(out.str().empty()) << "a file's failures go to the log, not among its dumps";
    Log::clear();
    // The script has one line, and its failure is counted like that of an unknown command.
    EXPECT_EQ(run("dump " + notADir + "/state.json\n"), 1);
    EXPECT_TRUE(Log::contains("cannot write the dump to '" + notADir + "/state.json'"));
    std::remove(notADir.c_str());
    // The hook is held outside the fixture and would otherwise answer for the next test.
    Headless::setScreenshotHook(nullptr);
}

TEST_F(HeadlessTest, TheClockGoesToItsBoundsAndOnWithoutOverflowing) {
    // The first line sets the latest epoch allowed and the second adds the longest step allowed,
    // so the clock passes the limit that holds for setting it. The wait then adds 5 whole seconds.
    EXPECT_EQ(run("clock =32503680000\nclock +3155760000\nwait 5\n"), 0);
    EXPECT_EQ(Clock::now(), 32'503'680'000 + 3'155'760'000 + 5);
}

TEST_F(HeadlessTest, DumpFilesAreWrittenWholeIntoFoldersMadeForThem) {
    const std::string dir = std::string(USAGI_BUILD_DIR) + "/headless_test_dumps";
    // Folders left from an earlier run would hide a dump that fails to make its own.
    std::filesystem::remove_all(dir);
    ASSERT_EQ(run("frames 2\ndump " + dir + "/a/b/state.json\n"), 0);
    std::ifstream file(dir + "/a/b/state.json");
    ASSERT_TRUE(file.good());
    EXPECT_EQ(nlohmann::json::parse(file)["frame"], 2);
    // The only entry is state.json; a temporary file not renamed or removed would make it 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir + "/a/b"), {}), 1) << "no temporary left";
    std::filesystem::remove_all(dir);
}

TEST_F(HeadlessTest, DumpsGoToTheStreamOneLineEachAndQuitStops) {
    // The last dump comes after quit and must not appear. Stopping this way is no failure, so the
    // result is 0.
    const int bad = run("frames 3\ndump\nclock =1800000000\ndump\nquit\ndump\n");
    EXPECT_EQ(bad, 0);
    std::istringstream lines(out.str());
    std::vector<nlohmann::json> dumps;
    // Each line is parsed alone, which fails if a dump is spread over several lines.
    for (std::string line; std::getline(lines, line);) {
        dumps.push_back(nlohmann::json::parse(line));
    }
    ASSERT_EQ(dumps.size(), 2u);
    EXPECT_EQ(dumps[0]["frame"], 3);
    // Three frames are a twentieth of a second, so the epoch still shows the second of the launch.
    EXPECT_EQ(dumps[0]["epoch"], 1'700'000'000);
    EXPECT_EQ(dumps[1]["epoch"], 1'800'000'000);
    // The scene section gives the class by its full name with the namespace, while the tree below
    // calls the scene's first child by the type Layer.
    EXPECT_EQ(dumps[0]["scene"]["layer"], "(anonymous namespace)::Meadow");
    EXPECT_TRUE(dumps[0]["scene"]["transition"].is_null());
    EXPECT_EQ(dumps[0]["tree"]["children"][0]["type"], "Layer");
    EXPECT_EQ(dumps[0]["loop_running"], true);
    EXPECT_EQ(dumps[0]["ended"], false);
    EXPECT_TRUE(dumps[0]["log"].is_array());
}

TEST_F(HeadlessTest, DumpCarriesSoundsAndAddedSections) {
    // The section is added under a name, and its function supplies the JSON that stands under that
    // name in the dump.
    Headless::addDumpSection("settings", [] { return nlohmann::json{{"keysound", 1}}; });
    // With 9 frames run, the tap presses in the 10th and lifts in the 11th, the frame the sound is
    // stamped with.
    Headless::frames(9);
    Headless::tap(5, 5);
    const nlohmann::json d = Headless::dump();
    // Sections are registered for the whole process. The dump taken above already holds its own
    // values, so the checks can follow the removal.
    Headless::removeDumpSection("settings");

    EXPECT_EQ(d["settings"]["keysound"], 1);
    ASSERT_EQ(d["audio"]["effects"].size(), 1u);
    EXPECT_EQ(d["audio"]["effects"][0]["file"], "eat.mp3");
    EXPECT_EQ(d["audio"]["effects"][0]["frame"], 11); // the lift arrives in the 11th frame
    // The music was only preloaded at launch, and preloading does not count as playing.
    EXPECT_TRUE(d["audio"]["music"]["file"].is_null());
    EXPECT_FLOAT_EQ(d["audio"]["effects_volume"].get<float>(), 0.3f);

    RecordingAudioBackend* audio = RecordingAudioBackend::installed();
    ASSERT_NE(audio, nullptr);
    // The recording keeps the order of the calls: the effect first, then the music.
    ASSERT_EQ(audio->preloads().size(), 2u);
    EXPECT_EQ(audio->preloads()[0].file, "eat.mp3");
    EXPECT_TRUE(audio->preloads()[1].music);
    AudioEngine::playBackgroundMusic("bgm.mp3");
    AudioEngine::stopBackgroundMusic();
    // Stopping the music keeps its file name in the dump and only turns `playing` to false.
    EXPECT_EQ(Headless::dump()["audio"]["music"], (nlohmann::json{{"file", "bgm.mp3"}, {"playing", false}}));
}

TEST_F(HeadlessTest, BackgroundStopsTheLoopWhileTimeGoesOn) {
    // The 120 frames in the background advance the time but not the loop. The dump is taken before
    // the return to the foreground, so it shows the loop stopped.
    run("frames 10\nbackground\nframes 120\ndump bg.json\nforeground\nframes 10\n");
    EXPECT_EQ(app.backgrounds, 1);
    // Ten updates before the background and ten after it, none in between.
    EXPECT_EQ(app.meadow->updates, 20);
    // All 140 frames count as time: 140 / 60 is 2.33 seconds, of which the clock shows the whole
    // 2.
    EXPECT_EQ(Clock::now(), 1'700'000'000 + 2);
    std::ifstream file("bg.json");
    ASSERT_TRUE(file.good());
    const nlohmann::json d = nlohmann::json::parse(file);
    EXPECT_EQ(d["loop_running"], false);
    // The frame number stands at 10 while the time below has reached 130 frames.
    EXPECT_EQ(d["frame"], 10);
    EXPECT_NEAR(d["time"].get<double>(), 130.0 / 60.0, 1e-9);
    file.close();
    std::remove("bg.json");
}

TEST_F(HeadlessTest, ScreenshotsGoThroughTheHookOrFailWithALogLine) {
    // No hook is set yet, so the command has nothing that could draw the picture and counts as a
    // failed line.
    EXPECT_EQ(run("screenshot shot.png\n"), 1);
    EXPECT_TRUE(Log::contains("no renderer attached"));
    std::string written;
    // The hook writes to a local string by reference, so it has to be taken out before the test
    // returns.
    Headless::setScreenshotHook([&](const std::string& path) {
        written = path;
        return true;
    });
    EXPECT_EQ(run("screenshot a.png\n"), 0);
    Headless::setScreenshotHook(nullptr);
    EXPECT_EQ(written, "a.png");
}

// A headless run draws only what it photographs; `bench` must draw every frame it measures and
// leave the run as it found it, and refuse to measure frames that would draw nothing.
TEST_F(HeadlessTest, BenchDrawsEveryFrameItMeasuresAndPrintsOneJsonLine) {
    // No bench renderer is set yet: the command is refused instead of timing frames that draw
    // nothing.
    EXPECT_EQ(run("bench 3\n"), 1);
    EXPECT_TRUE(Log::contains("bench 3") && Log::contains("no software renderer")) << Log::recent().back();

    enginetest::RecordingRenderer drawn;
    Headless::setBenchRenderer(&drawn);
    // The run itself draws nothing, so each frame counted in `drawn` must come from the bench.
    Director::getInstance()->setRenderer(nullptr);
    const auto framesBefore = Director::getInstance()->getTotalFrames();
    // Seven frames run in all, but the two after the bench go undrawn again.
    ASSERT_EQ(run("bench 5\nframes 2\n"), 0);
    EXPECT_EQ(drawn.frames, 5) << "each measured frame drawn, and only those";
    EXPECT_EQ(Director::getInstance()->getTotalFrames(), framesBefore + 7);
    EXPECT_EQ(Director::getInstance()->getRenderer(), nullptr) << "the run's own drawing is put back";
    const std::string text = out.str();
    // The figures come as a single line with its line break, so a program reading the output can
    // take it line by line.
    ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    const nlohmann::json line = nlohmann::json::parse(text);
    EXPECT_EQ(line["frames"], 5);
    const double ms = line["ms_per_frame"].get<double>();
    EXPECT_GT(ms, 0.0);
    // The budget is one frame at 60 per second, about 16.67 ms; a mean of 5 ms would give a
    // fraction of 0.3.
    EXPECT_NEAR(line["budget_fraction"].get<double>(), ms / (1000.0 / 60), 1e-9);
    EXPECT_LE(line["ms_median"].get<double>(), line["ms_worst"].get<double>());

    struct Case {
        const char* script;
        const char* message;
    };
    // The case with `background` comes last because it leaves the loop stopped, and a bench in any
    // later case would meet that state as well.
    const Case refused[] = {
        {"bench 0\n", "expects a frame count from 1 to 216000"},
        {"bench\n", "expects a frame count from 1 to 216000"},
        {"bench 2.5\n", "expects a frame count from 1 to 216000"},
        {"bench 5 5\n", "expects a frame count from 1 to 216000"},
        {"bench 5 frames\n", "expects a frame count from 1 to 216000"},
        {"bench 216001\n", "expects a frame count from 1 to 216000"},
        {"bench -1\n", "expects a frame count from 1 to 216000"},
        {"background\nbench 5\n", "the frame loop is stopped"},
    };
    for (const Case& c : refused) {
        Log::clear();
        // Set back to 0 so that the 5 frames of the bench above are not taken for frames drawn by
        // a refused one.
        drawn.frames = 0;
        EXPECT_EQ(run(c.script), 1) << c.script;
        EXPECT_TRUE(Log::contains(c.message)) << c.script << Log::recent().back();
        EXPECT_EQ(drawn.frames, 0) << c.script;
    }
    // The program's --bench calls it directly, past the script's reading.
    for (const int n : {0, -1, 216001}) {
        std::string why;
        // The range is checked by the function itself too, which gives no result and puts the
        // reason into `why`.
        EXPECT_FALSE(Headless::bench(n, why).has_value()) << n;
        EXPECT_EQ(why, "expects a frame count from 1 to 216000") << n;
    }
    EXPECT_EQ(drawn.frames, 0);
    // The renderer is a local object, so the pointer to it must be withdrawn before it goes out of
    // scope.
    Headless::setBenchRenderer(nullptr);
}

// The edges of every range are inside it.
TEST_F(HeadlessTest, TheLimitsOfEachCommandsRangeAreTaken) {
    const auto framesBefore = Director::getInstance()->getTotalFrames();
    // The order matters: the last step is added to the latest epoch, so the clock ends at the sum
    // of both limits.
    EXPECT_EQ(run("frames 0\nwait 0\nswipe 1 2 3 4 0\nclock =0\nclock =32503680000\nclock +0\nclock +3155760000\n"), 0)
        << Log::recent().back();
    // The swipe's 3 frames come to a twentieth of a second, too little to move the clock on by
    // one.
    EXPECT_EQ(Clock::now(), 32'503'680'000 + 3'155'760'000);
    EXPECT_EQ(app.meadow->taps, 1) << "the swipe of no time is a touch all the same";
    EXPECT_EQ(Director::getInstance()->getTotalFrames(), framesBefore + 3) << "down, one move to the end, up";
    // A wait rounds to the nearest frame.
    EXPECT_EQ(run("wait 0.01\nwait 0.024\n"), 0);
    // 0.01 s is 0.6 of a frame and 0.024 s is 1.44 frames, and both round to 1, so 3 + 2 gives 5.
    // Cutting off the fraction would give 4, rounding up 6.
    EXPECT_EQ(Director::getInstance()->getTotalFrames(), framesBefore + 5);
}
