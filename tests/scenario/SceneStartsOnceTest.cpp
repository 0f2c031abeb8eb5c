// Two presses in one frame on the screens that lead on to another scene: SKIP tapped twice, the back
// key pressed twice, the two of them together. The scene changes once, to where the first press
// leads, and a meadow reached that way is built once and counts one start.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Ending.h"
#include "Ending2.h"
#include "MeadowFixture.h"
#include "Opening.h"
#include "stage/events/EventListenerKeyboard.h"
#include "stage/scene/EventDispatcher.h"

using stage::Headless;
using stage::Value;
using Phase = stage::EventDispatcher::TouchPhase;

namespace {

class SceneStartsOnce : public MeadowFixture {
protected:
    static std::string sceneLayer() { return Headless::dump()["scene"]["layer"].get<std::string>(); }
    static stage::EventDispatcher& events() { return *stage::Director::getInstance()->getEventDispatcher(); }

    /// Where the node with `text` (the SKIP label) takes a touch.
    static std::optional<stage::Vec2> textPoint(const std::string& text) {
        const nlohmann::json node = boxes::find(Headless::dump()["tree"], [&](const nlohmann::json& n) {
            return n.value("touchable", false) && n["text"].is_string() && n["text"] == text;
        });
        if (node.is_null()) {
            return std::nullopt;
        }
        return boxes::middle(node);
    }
    /// One whole tap queued for the next frame, by its own finger.
    static void queueTap(stage::Vec2 p, int finger) {
        events().queueTouch(Phase::Began, finger, p);
        events().queueTouch(Phase::Ended, finger, p);
    }
    static void queueBack() { events().queueKeyReleased(stage::EventListenerKeyboard::kKeyBack); }
};

TEST_F(SceneStartsOnce, TwoPressesInOneFrameOnTheStoriesBuildOneMeadow) {
    enum Press { Skip, Back };
    struct Case {
        const char* name;
        std::function<stage::RefPtr<stage::Scene>()> scene;
        const char* layer;
        std::vector<Press> presses;
    };
    const Case cases[] = {
        {"ending story, SKIP twice", [] { return Ending2::createScene(); }, "Ending2", {Skip, Skip}},
        {"ending story, back twice", [] { return Ending2::createScene(); }, "Ending2", {Back, Back}},
        {"ending story, SKIP and back", [] { return Ending2::createScene(); }, "Ending2", {Skip, Back}},
        {"opening, SKIP twice", [] { return Opening::createScene(); }, "Opening", {Skip, Skip}},
        {"opening, back twice", [] { return Opening::createScene(); }, "Opening", {Back, Back}},
        {"ending screen, back twice", [] { return Ending::createScene(); }, "Ending", {Back, Back}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        writeSave({{"numstart", Value(3)}, {"tutorialstate", Value(9)}, {"round", Value(2)}});
        start(c.scene);
        Headless::wait(0.5);
        ASSERT_EQ(sceneLayer(), c.layer);
        const std::optional<stage::Vec2> skip = textPoint("SKIP");
        int finger = 0;
        for (const Press p : c.presses) {
            if (p == Skip) {
                ASSERT_TRUE(skip) << "no SKIP to tap";
                queueTap(*skip, finger++);
            } else {
                queueBack();
            }
        }
        Headless::frames(1);
        EXPECT_TRUE(stage::Director::getInstance()->isChangingScene());
        Headless::wait(1);
        ASSERT_EQ(sceneLayer(), "Game");
        EXPECT_EQ(data().getNumStart(), 4) << "one meadow, one start";
        EXPECT_EQ(game()->getChildByTag(tag::AdWindow), nullptr) << "no press reached the meadow";
        EXPECT_FALSE(stage::Director::getInstance()->isEnded());
    }
}

TEST_F(SceneStartsOnce, OnTheEndingScreenTheFirstOfTwoButtonsTappedInOneFrameDecides) {
    struct Case {
        const char* name;
        std::vector<const char*> buttons; // in the order the taps arrive
        const char* leadsTo;
        int starts; // the meadow's count of starts once there
    };
    const Case cases[] = {
        {"on to the story, then back", {"complete_02.png", "complete_03.png"}, "Ending2", 3},
        {"back, then on to the story", {"complete_03.png", "complete_02.png"}, "Game", 4},
        {"back twice", {"complete_03.png", "complete_03.png"}, "Game", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        writeSave({{"numstart", Value(3)}, {"tutorialstate", Value(9)}, {"round", Value(2)}});
        start([] { return Ending::createScene(); });
        Headless::wait(0.5);
        int finger = 0;
        for (const char* frame : c.buttons) {
            const std::optional<stage::Vec2> p = touchPoint(frame);
            ASSERT_TRUE(p) << frame;
            queueTap(*p, finger++);
        }
        Headless::frames(1);
        Headless::wait(1);
        EXPECT_EQ(sceneLayer(), c.leadsTo);
        EXPECT_EQ(data().getNumStart(), c.starts);
    }
}

} // namespace
