/*
 * Launches the app headless, with or without a save file, and checks what a start sets up:
 * preloaded sounds, volumes, push state, view size and the first scene. A test that needs a save
 * writes it before the start, then steps time with Headless and reads the director, the audio and
 * the saved data. Further tests cover a wide screen, trips to the background and launches through
 * push payloads.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "MeadowFixture.h"
#include "Splash.h"
#include "stage/render/View.h"

using stage::Headless;
using stage::Value;
using stage::ValueMap;

class StartUp : public MeadowFixture {
protected:
    // Shared by a first and a later launch, since both must leave the same state. A failing ASSERT
    // in here ends only this helper; the calling test goes on.
    void expectStartedLikeTheGame() {
        const auto& preloads = audio().preloads();
        ASSERT_EQ(preloads.size(), 5u);
        const char* const order[] = {"eat.mp3", "naderu.mp3", "lvup.mp3", "btn.mp3", "bgm.mp3"};
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(preloads[i].file, order[i]);
            // Only the last entry, index 4, is loaded as music; the four before it are effects.
            EXPECT_EQ(preloads[i].music, i == 4);
        }
        EXPECT_FLOAT_EQ(audio().effectsVolume(), 0.3f);
        EXPECT_FLOAT_EQ(audio().backgroundMusicVolume(), 0.3f);
        EXPECT_TRUE(audio().effects().empty()) << "nothing is played at start-up";
        EXPECT_FALSE(audio().isBackgroundMusicPlaying());
        const ValueMap push = growthpush::GrowthPush::state().asValueMap();
        EXPECT_TRUE(push.at("initialized").asBool());
        EXPECT_EQ(push.at("environment").asInt(), 2);
        EXPECT_FALSE(push.at("debug").asBool());
        EXPECT_TRUE(push.at("registered").asBool());
        EXPECT_TRUE(stage::TextureArchive::hasKey());
        stage::Director* director = stage::Director::getInstance();
        EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 1.0 / 60);
        ASSERT_NE(director->getView(), nullptr);
        EXPECT_EQ(director->getView()->getDesignResolutionSize(), stage::Size(768, 1024));
        EXPECT_TRUE(stage::Log::contains("[main] native start"));
    }
};

TEST_F(StartUp, FirstLaunchWithoutASaveFile) {
    start({});
    expectStartedLikeTheGame();
    // Still 0 because only the splash is up: the start count rises when a meadow is built.
    EXPECT_EQ(data().getNumStart(), 0);
    EXPECT_EQ(data().getRound(), 1);
    EXPECT_FALSE(std::filesystem::exists(data_.path() + "/data.plist")) << "only the meadow saves";
    stage::Scene* scene = stage::Director::getInstance()->getStageScene();
    ASSERT_NE(scene, nullptr);
    EXPECT_NE(dynamic_cast<Splash*>(scene->getChildren().front().get()), nullptr);
}

// No border: on a screen wider than 3:4 the canvas fills the width and loses rows at the top and
// the bottom, and the meadow lays itself out in what is visible.
TEST_F(StartUp, AWideScreenCutsTheCanvasTopAndBottom) {
    writeSave({{"numstart", Value(1)}, {"tutorialstate", Value(9)}});
    // Makes the meadow the first scene in place of the splash, so it has to be set before the
    // launch.
    AppShell::setFirstSceneFactory([] { return Game::createScene(); });
    ASSERT_TRUE(Headless::launch(*AppShell::nativeStart(), {{1536, 1024}, kEpoch}));
    Headless::frames(1);
    stage::Director* director = stage::Director::getInstance();
    EXPECT_EQ(director->getView()->getDesignResolutionSize(), stage::Size(768, 1024));
    // The width asks for 1536 / 768 = 2 and the height for 1024 / 1024 = 1, and the larger factor
    // wins. That leaves 1024 / 2 = 512 rows visible, starting (1024 - 512) / 2 = 256 above the
    // canvas bottom.
    EXPECT_FLOAT_EQ(director->getView()->getScale(), 2.0f);
    EXPECT_EQ(director->getVisibleSize(), stage::Size(768, 512));
    EXPECT_EQ(director->getVisibleOrigin(), stage::Vec2(0, 256));
    ASSERT_NE(game(), nullptr);
    // The middle of the visible part, 256 + 512 / 2 = 512, is also the middle of the canvas.
    EXPECT_EQ(game()->getChildByTag(tag::Background)->getPosition(), stage::Vec2(384, 512));
}

TEST_F(StartUp, LaterLaunchGoesFromTheSplashToTheMeadow) {
    writeSave({{"numstart", Value(4)}, {"round", Value(2)}});
    start({});
    expectStartedLikeTheGame();
    EXPECT_EQ(data().getRound(), 2);
    // The two waits bracket the change: after 1.4 s there is no meadow yet, after 2.2 s it is
    // there and has raised the start count from 4 to 5.
    Headless::wait(1.4);
    EXPECT_EQ(game(), nullptr);
    Headless::wait(0.8);
    ASSERT_NE(game(), nullptr);
    EXPECT_EQ(data().getNumStart(), 5);
}

TEST_F(StartUp, BackgroundAndForegroundOnlyStopAndStartTheFrames) {
    writeSave({{"numstart", Value(1)}, {"tutorialstate", Value(9)}});
    startOnMeadow();
    Headless::wait(1);
    // The save file's text, the number of effects, the music state and the scene pointer are noted
    // before the loop and must be unchanged after 50 trips to the background.
    const std::string file =
        stage::FileUtils::getInstance().getStringFromFile(data_.path() + "/data.plist").value();
    const size_t effects = audio().effects().size();
    const bool music = audio().isBackgroundMusicPlaying();
    stage::Scene* scene = stage::Director::getInstance()->getStageScene();
    for (int i = 0; i < 50; ++i) {
        Headless::background();
        EXPECT_FALSE(stage::Director::getInstance()->isAnimationRunning());
        // Read after background(), so a move during the next three frames would show that the
        // animation still runs.
        const auto rabbitAt = game()->getRabbit()->getPosition();
        Headless::frames(3);
        EXPECT_EQ(game()->getRabbit()->getPosition(), rabbitAt) << "no frame runs in the background";
        Headless::foreground();
        EXPECT_TRUE(stage::Director::getInstance()->isAnimationRunning());
    }
    EXPECT_EQ(stage::Director::getInstance()->getStageScene(), scene);
    EXPECT_EQ(stage::FileUtils::getInstance().getStringFromFile(data_.path() + "/data.plist").value(), file);
    EXPECT_EQ(audio().effects().size(), effects);
    EXPECT_EQ(audio().isBackgroundMusicPlaying(), music);
}

TEST_F(StartUp, ALaunchThroughAPushNotificationReportsItsId) {
    start({});
    struct Case {
        Value payload;
        bool tracked;
    };
    const Case cases[] = {
        {Value(ValueMap{{"growthpush", Value(ValueMap{{"notificationId", Value(1234)}})}}), true},
        {Value(ValueMap{{"growthpush", Value(ValueMap{{"notificationId", Value("abc")}})}}), true},
        {Value(ValueMap{{"growthpush", Value("not a map")}}), false},
        {Value(ValueMap{{"growthpush", Value(ValueMap{})}}), false},
        {Value(ValueMap{{"other", Value(1)}}), false},
        {Value("just text"), false},
    };
    size_t expected = 0;
    for (const auto& c : cases) {
        growthpush::GrowthPush::deliverOpenedNotification(c.payload);
        // The bool adds 0 or 1, so the expected total runs 1, 2, 2, 2, 2, 2 over the six payloads.
        // Events pile up across the cases, and a payload without a usable id must leave the count
        // alone.
        expected += c.tracked;
        const auto events = growthpush::GrowthPush::state().asValueMap().at("events").asValueVector();
        ASSERT_EQ(events.size(), expected) << c.payload.description();
    }
    const auto events = growthpush::GrowthPush::state().asValueMap().at("events").asValueVector();
    EXPECT_EQ(events[0].asValueVector()[0].asString(), "Launch via push notification");
    // The numeric id 1234 is reported as text, in the same form as the id that was a string to
    // begin with.
    EXPECT_EQ(events[0].asValueVector()[1].asString(), "1234");
    EXPECT_EQ(events[1].asValueVector()[1].asString(), "abc");
    EXPECT_TRUE(stage::Log::contains("payload without a \"growthpush\" map"));
    EXPECT_TRUE(stage::Log::contains("no \"notificationId\""));
}
