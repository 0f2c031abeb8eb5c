// Timers and actions over uneven frames: a repeating call whose first delay is not its interval,
// counted repeats, frame times that reach a boundary only in sum (0.1 then 0.9), and calls made
// from inside a call. Each case lists the frame lengths and the frames in which the call must come.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineFixture.h"
#include "stage/actions/ActionInstant.h"
#include "stage/actions/ActionInterval.h"
#include "stage/scene/Layer.h"
#include "stage/scene/Scheduler.h"

namespace {

using namespace stage;
using enginetest::EngineTest;

class TimerSteps : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        scene = stageScene();
        node = Layer::create();
        scene->addChild(node);
    }
    static Scheduler& scheduler() { return *Director::getInstance()->getScheduler(); }
    /// Runs one frame for each length in `steps`; the numbers (from 1) of the frames in which
    /// `calls` grew.
    static std::vector<int> framesCalled(const std::vector<float>& steps, const std::vector<float>& calls) {
        std::vector<int> out;
        std::size_t seen = calls.size();
        for (std::size_t i = 0; i < steps.size(); ++i) {
            Headless::frame(steps[i]);
            for (; seen < calls.size(); ++seen) {
                out.push_back(static_cast<int>(i + 1));
            }
        }
        return out;
    }
    RefPtr<Scene> scene;
    RefPtr<Layer> node;
};

TEST_F(TimerSteps, RepeatingCallsComeAfterTheirDelayThenEveryInterval) {
    struct Case {
        const char* name;
        float interval, delay;
        unsigned repeat;
        std::vector<float> steps;
        std::vector<int> frames;  // in which the call comes
        std::vector<float> given; // the seconds each call is handed
    };
    const std::vector<float> quarters(12, 0.25f);
    const Case cases[] = {
        {"delay shorter than the interval", 1.0f, 0.25f, Scheduler::kForever, quarters, {1, 5, 9}, {0.25f, 1, 1}},
        {"delay longer than the interval", 0.5f, 1.5f, Scheduler::kForever, quarters, {6, 8, 10, 12},
         {1.5f, 0.5f, 0.5f, 0.5f}},
        {"no delay: the interval first", 0.75f, 0, Scheduler::kForever, quarters, {3, 6, 9, 12}, {0.75f, 0.75f, 0.75f, 0.75f}},
        {"two repeats: three calls", 0.5f, 0, 2, quarters, {2, 4, 6}, {0.5f, 0.5f, 0.5f}},
        {"no repeat: one call", 0.5f, 0.25f, 0, quarters, {1}, {0.25f}},
        {"0.1 then 0.9 reach a second", 1.0f, 0, Scheduler::kForever, {0.1f, 0.9f, 0.1f, 0.9f}, {2, 4}, {1, 1}},
        {"the rest of a long frame carries on", 1.0f, 0, Scheduler::kForever, {1.5f, 0.5f, 0.9f, 0.1f},
         {1, 2, 4}, {1.5f, 0.5f, 1}},
        {"every frame", 0, 0, 3, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f}, {1, 2, 3, 4}, {0.1f, 0.2f, 0.3f, 0.4f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> calls;
        scheduler().schedule(node.get(), "t", [&](float dt) { calls.push_back(dt); }, c.interval, c.repeat, c.delay);
        EXPECT_EQ(framesCalled(c.steps, calls), c.frames);
        ASSERT_EQ(calls.size(), c.given.size());
        for (std::size_t i = 0; i < calls.size(); ++i) {
            EXPECT_NEAR(calls[i], c.given[i], 1e-5) << "call " << i + 1;
        }
        scheduler().unschedule(node.get(), "t");
    }
}

TEST_F(TimerSteps, ACallScheduledFromACallStartsInTheNextFrameAndPausedTimeDoesNotCount) {
    std::vector<float> calls;
    scheduler().schedule(
        node.get(), "outer",
        [&](float) {
            calls.push_back(-1);
            // Every frame from the next one: the frame that asked is over for it.
            scheduler().schedule(node.get(), "inner", [&](float dt) { calls.push_back(dt); }, 0, 1, 0);
        },
        0, 0, 0);
    Headless::frame(0.1f);
    EXPECT_EQ(calls, (std::vector<float>{-1}));
    Headless::frame(0.2f);
    Headless::frame(0.3f);
    Headless::frame(0.4f);
    EXPECT_EQ(calls, (std::vector<float>{-1, 0.2f, 0.3f}));

    // Off the stage the time of a call stands still.
    calls.clear();
    scheduler().schedule(node.get(), "later", [&](float dt) { calls.push_back(dt); }, 1.0f, 0, 0);
    Headless::frame(0.6f);
    node->removeFromParentAndCleanup(false);
    Headless::frame(5.0f);
    scene->addChild(node);
    Headless::frame(0.3f);
    EXPECT_TRUE(calls.empty());
    Headless::frame(0.1f);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NEAR(calls[0], 1.0f, 1e-5);
}

TEST_F(TimerSteps, ActionsReachTheirEndInTheFrameTheStepsAddUpToIt) {
    struct Case {
        const char* name;
        std::vector<float> steps;
        int frame; // in which the call after the delay comes
    };
    const Case cases[] = {
        {"0.1 then 0.9", {0.1f, 0.9f, 0.1f}, 2},
        {"ten tenths", std::vector<float>(11, 0.1f), 10},
        {"sixty sixtieths", std::vector<float>(61, 1.0f / 60), 60},
        {"0.3, 0.3, 0.3, 0.1", {0.3f, 0.3f, 0.3f, 0.1f, 0.1f}, 4},
        {"one long frame", {2.0f, 0.1f}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> calls;
        node->runAction(Sequence::create(DelayTime::create(1.0f), CallFunc::create([&] { calls.push_back(1); })));
        // Actions added in a frame start in the next one: this frame starts them.
        Headless::frame(0);
        const std::vector<int> got = framesCalled(c.steps, calls);
        EXPECT_EQ(got, (std::vector<int>{c.frame}));
        node->stopAllActions();
    }
}

TEST_F(TimerSteps, ARepeatedMoveEndsWhereItsStepsSumAndTimeLeftOverGoesToTheNextAction) {
    node->setPosition(0, 0);
    std::vector<float> when;
    float clock = 0;
    node->runAction(Sequence::create(Repeat::create(MoveBy::create(0.5f, {10, 0}), 3),
                                     CallFunc::create([&] { when.push_back(clock); }),
                                     MoveBy::create(1.0f, {0, 100})));
    Headless::frame(0);
    for (const float step : {0.1f, 0.9f, 0.4f, 0.2f}) {
        clock += step;
        Headless::frame(step);
    }
    // 1.6 s: three moves of 0.5 s are done at 1.5; the rest, 0.1 s, is a tenth of the last move.
    ASSERT_EQ(when.size(), 1u);
    EXPECT_NEAR(when[0], 1.6f, 1e-5);
    EXPECT_NEAR(node->getPositionX(), 30, 1e-3);
    EXPECT_NEAR(node->getPositionY(), 10, 1e-3);
}

TEST_F(TimerSteps, MovesOfOneNodeAddUpWithEachOtherAndWithItsOwnPlacing) {
    node->setPosition(0, 0);
    node->runAction(MoveBy::create(1.0f, {100, 0}));
    node->runAction(MoveBy::create(1.0f, {0, 50}));
    node->runAction(JumpBy::create(1.0f, {20, 0}, 30, 1));
    Headless::frame(0);
    Headless::frame(0.5f);
    node->setPosition(node->getPositionX(), node->getPositionY() + 1000); // placed anew half-way
    Headless::frame(0.5f);
    EXPECT_NEAR(node->getPositionX(), 120, 1e-3);
    EXPECT_NEAR(node->getPositionY(), 1050, 1e-3);
}

} // namespace
