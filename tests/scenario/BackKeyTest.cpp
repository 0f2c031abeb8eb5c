// The platform's back key on every screen and under every window.
#include <gtest/gtest.h>

#include <functional>

#include "Ending.h"
#include "Ending2.h"
#include "MeadowFixture.h"
#include "Opening.h"

using stage::Headless;
using stage::Value;

namespace {

class BackKey : public MeadowFixture {
protected:
    // Both readers go through the state dump. transition() turns a null entry into an empty
    // string, so a table of cases can be compared with it directly.
    std::string sceneLayer() const { return Headless::dump()["scene"]["layer"].get<std::string>(); }
    std::string transition() const {
        const auto t = Headless::dump()["scene"]["transition"];
        return t.is_null() ? "" : t.get<std::string>();
    }
};

// Each window is brought up on a meadow of its own before the key is pressed. The press must reach
// the log but neither close the window, add an ad window beneath it nor end the app.
TEST_F(BackKey, DoesNothingWhileAWindowWaitsForItsAnswer) {
    struct Case {
        const char* name;
        int tutorialState;
        bool reviewAnswered;
        int windowTag;
        std::function<void(Game*)> open; // null: the window opens by itself
    };
    const Case cases[] = {
        {"tutorial message", 0, true, tag::MessageWindow, nullptr},
        {"evolution window", 9, true, tag::MessageWindow, [](Game* g) { g->showEvoWindow(); }},
        {"review prompt", 9, false, tag::ReviewWindow, nullptr},
        {"share prompt", 9, true, tag::ShareWindow, [](Game* g) { g->showTweetWindow(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters: restart() comes before the new save, and the save before the start,
        // so that the meadow loads this case's values and not those of the previous one.
        restart();
        writeSave({{"numstart", Value(3)},
                   {"tutorialstate", Value(c.tutorialState)},
                   {"exp", Value(4600)}, // level 7
                   {"reviewflg", Value(c.reviewAnswered)}});
        startOnMeadow();
        if (c.open) {
            c.open(game());
        }
        Headless::wait(1.5); // popped up
        ASSERT_NE(game()->getChildByTag(c.windowTag), nullptr);
        // Cleared so that the log line expected below can only come from this key press.
        stage::Log::clear();
        Headless::keyBack();
        Headless::frames(2);
        EXPECT_TRUE(stage::Log::contains("end ========== 0"));
        EXPECT_EQ(game()->getChildByTag(tag::AdWindow), nullptr) << "no ad window beneath";
        EXPECT_FALSE(stage::Director::getInstance()->isEnded());
        EXPECT_NE(game()->getChildByTag(c.windowTag), nullptr) << "the window still waits";
    }
}

// The key opens the ad window before the tutorial message has appeared. Two seconds later the
// message is still held back, and it follows within 0.6 s of the ad window closing.
TEST_F(BackKey, ItsAdWindowHoldsTheDueTutorialMessageBackUntilItCloses) {
    writeSave({{"numstart", Value(1)}, {"tutorialstate", Value(2)}, {"currentnum", Value(0)}});
    startOnMeadow();
    Headless::keyBack(); // before the message is due
    Headless::frames(1);
    ASSERT_NE(game()->getChildByTag(tag::AdWindow), nullptr);
    Headless::wait(2);
    EXPECT_EQ(game()->getChildByTag(tag::MessageWindow), nullptr) << "one window at a time";
    Headless::tap(284, 462); // the promotion button closes the window
    ASSERT_EQ(game()->getChildByTag(tag::AdWindow), nullptr);
    Headless::wait(0.6);
    EXPECT_NE(game()->getChildByTag(tag::MessageWindow), nullptr);
}

TEST_F(BackKey, OnTheStoriesItSkipsOnTheEndingScreenItGoesBackToTheMeadowOnTheSplashNothing) {
    struct Case {
        const char* name;
        std::function<stage::RefPtr<stage::Scene>()> scene;
        const char* layer;
        const char* transition; // "" when the key leaves the screen alone
    };
    const Case cases[] = {
        {"opening", [] { return Opening::createScene(); }, "Opening", "fade"},
        {"ending screen", [] { return Ending::createScene(); }, "Ending", "shrinkgrow"},
        {"ending story", [] { return Ending2::createScene(); }, "Ending2", "shrinkgrow"},
        {"splash", [] { return Splash::createScene(); }, "Splash", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        writeSave({{"numstart", Value(3)}, {"tutorialstate", Value(9)}, {"round", Value(2)}});
        // Starts directly on the screen under test, without passing through the splash first.
        start(c.scene);
        Headless::wait(0.5);
        ASSERT_EQ(sceneLayer(), c.layer);
        Headless::keyBack();
        Headless::frames(1);
        EXPECT_EQ(transition(), c.transition);
        Headless::keyBack(); // a second press during the change starts no second one
        Headless::wait(0.55);
        // The first character of an empty string is its terminator, so this is false for the
        // splash, which has to stay where it is.
        if (*c.transition) {
            ASSERT_EQ(sceneLayer(), "Game");
            // The save starts at 3 and building a meadow adds one. Had the second key press
            // started another change to the meadow, the count would be 5.
            EXPECT_EQ(data().getNumStart(), 4) << "one meadow";
            EXPECT_EQ(game()->getChildByTag(tag::AdWindow), nullptr)
                << "the arriving meadow left the key alone";
        } else {
            EXPECT_EQ(sceneLayer(), c.layer);
            EXPECT_FALSE(stage::Director::getInstance()->isEnded());
        }
    }
}

} // namespace
