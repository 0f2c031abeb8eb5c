// The headless runner: script lines, virtual time and clock, the lifecycle and the state dump.
#include <gtest/gtest.h>

#include <cstdio>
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
        touch->onTouchEnded = [this](Touch* t) {
            ++taps;
            last = t->getLocation();
            AudioEngine::playEffect("eat.mp3");
        };
        Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(touch, this);
        RefPtr<EventListenerKeyboard> keys = EventListenerKeyboard::create();
        keys->onKeyReleased = [](int code) {
            if (code == EventListenerKeyboard::kKeyBack) {
                Director::getInstance()->end();
            }
        };
        Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys, this);
        scheduleUpdate();
        return true;
    }
    void update(float) override { ++updates; }
    int taps = 0;
    int updates = 0;
    Vec2 last;
};

class TestApp : public Application {
public:
    bool applicationDidFinishLaunching() override {
        AudioEngine::setEffectsVolume(0.3f);
        AudioEngine::preloadEffect("eat.mp3");
        AudioEngine::preloadBackgroundMusic("bgm.mp3");
        RefPtr<Scene> scene = Scene::create();
        RefPtr<Meadow> layer = Meadow::create();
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
        AudioEngine::setBackend(nullptr); // a fresh recording back end
        ASSERT_TRUE(Headless::launch(app, {{768, 1024}, 1'700'000'000}));
    }
    void TearDown() override {
        EngineTest::TearDown();
        Clock::useSystem();
    }
    int run(const std::string& script) {
        std::istringstream in(script);
        return Headless::runScript(in, out);
    }
    TestApp app;
    std::ostringstream out;
};

} // namespace

TEST_F(HeadlessTest, ScriptRunsGoodLinesAndLogsAndSkipsBadOnes) {
    const int bad = run("# a comment line\n"
                        "frames 60   # one second\n"
                        "tap 100 200\n"
                        "jump 3\n"
                        "tap 100 abc\n"
                        "frames -1\n"
                        "clock +3600\n"
                        "clock 5\n"
                        "key back\n"
                        "wait 0.5\n");
    EXPECT_EQ(bad, 4);
    EXPECT_TRUE(Log::contains("script line 4: unknown command: 'jump 3'"));
    EXPECT_TRUE(Log::contains("script line 5: 'abc' is not a number"));
    EXPECT_TRUE(Log::contains("script line 8: expects 'clock +SECONDS' or 'clock =EPOCH'"));
    EXPECT_EQ(app.meadow->taps, 1);
    EXPECT_EQ(app.meadow->last, Vec2(100, 200));
    // 60 + 2 frames of the tap + 30 of the wait; the back key ended the loop after frame 63.
    EXPECT_DOUBLE_EQ(Headless::time(), 92.0 / 60.0);
    EXPECT_EQ(Clock::now(), 1'700'000'000 + 3600 + 1); // 92 frames: one whole second passed
    EXPECT_EQ(Director::getInstance()->getTotalFrames(), 63u);
    EXPECT_TRUE(Director::getInstance()->isEnded());
}

TEST_F(HeadlessTest, DumpsGoToTheStreamOneLineEachAndQuitStops) {
    const int bad = run("frames 3\ndump\nclock =1800000000\ndump\nquit\ndump\n");
    EXPECT_EQ(bad, 0);
    std::istringstream lines(out.str());
    std::vector<nlohmann::json> dumps;
    for (std::string line; std::getline(lines, line);) {
        dumps.push_back(nlohmann::json::parse(line));
    }
    ASSERT_EQ(dumps.size(), 2u);
    EXPECT_EQ(dumps[0]["frame"], 3);
    EXPECT_EQ(dumps[0]["epoch"], 1'700'000'000);
    EXPECT_EQ(dumps[1]["epoch"], 1'800'000'000);
    EXPECT_EQ(dumps[0]["scene"]["layer"], "(anonymous namespace)::Meadow");
    EXPECT_TRUE(dumps[0]["scene"]["transition"].is_null());
    EXPECT_EQ(dumps[0]["tree"]["children"][0]["type"], "Layer");
    EXPECT_EQ(dumps[0]["loop_running"], true);
    EXPECT_EQ(dumps[0]["ended"], false);
    EXPECT_TRUE(dumps[0]["log"].is_array());
}

TEST_F(HeadlessTest, DumpCarriesSoundsAndAddedSections) {
    Headless::addDumpSection("settings", [] { return nlohmann::json{{"keysound", 1}}; });
    Headless::frames(9);
    Headless::tap(5, 5);
    const nlohmann::json d = Headless::dump();
    Headless::removeDumpSection("settings");

    EXPECT_EQ(d["settings"]["keysound"], 1);
    ASSERT_EQ(d["audio"]["effects"].size(), 1u);
    EXPECT_EQ(d["audio"]["effects"][0]["file"], "eat.mp3");
    EXPECT_EQ(d["audio"]["effects"][0]["frame"], 11); // the lift arrives in the 11th frame
    EXPECT_TRUE(d["audio"]["music"]["file"].is_null());
    EXPECT_FLOAT_EQ(d["audio"]["effects_volume"].get<float>(), 0.3f);

    RecordingAudioBackend* audio = RecordingAudioBackend::installed();
    ASSERT_NE(audio, nullptr);
    ASSERT_EQ(audio->preloads().size(), 2u);
    EXPECT_EQ(audio->preloads()[0].file, "eat.mp3");
    EXPECT_TRUE(audio->preloads()[1].music);
    AudioEngine::playBackgroundMusic("bgm.mp3");
    AudioEngine::stopBackgroundMusic();
    EXPECT_EQ(Headless::dump()["audio"]["music"], (nlohmann::json{{"file", "bgm.mp3"}, {"playing", false}}));
}

TEST_F(HeadlessTest, BackgroundStopsTheLoopWhileTimeGoesOn) {
    run("frames 10\nbackground\nframes 120\ndump bg.json\nforeground\nframes 10\n");
    EXPECT_EQ(app.backgrounds, 1);
    EXPECT_EQ(app.meadow->updates, 20);
    EXPECT_EQ(Clock::now(), 1'700'000'000 + 2);
    std::ifstream file("bg.json");
    ASSERT_TRUE(file.good());
    const nlohmann::json d = nlohmann::json::parse(file);
    EXPECT_EQ(d["loop_running"], false);
    EXPECT_EQ(d["frame"], 10);
    EXPECT_NEAR(d["time"].get<double>(), 130.0 / 60.0, 1e-9);
    file.close();
    std::remove("bg.json");
}

TEST_F(HeadlessTest, ScreenshotsGoThroughTheHookOrAreSkippedWithALogLine) {
    EXPECT_EQ(run("screenshot shot.png\n"), 0);
    EXPECT_TRUE(Log::contains("no renderer attached"));
    std::string written;
    Headless::setScreenshotHook([&](const std::string& path) {
        written = path;
        return true;
    });
    run("screenshot build/a.png\n");
    Headless::setScreenshotHook(nullptr);
    EXPECT_EQ(written, "build/a.png");
}
