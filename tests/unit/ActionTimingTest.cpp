// When actions fire, frame by frame at 60 fps: carried-over time, instants in a row, containers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "EngineFixture.h"
#include "stage/actions/ActionEase.h"
#include "stage/actions/ActionInstant.h"
#include "stage/actions/ActionInterval.h"
#include "stage/scene/ActionManager.h"
#include "stage/scene/Sprite.h"

using namespace stage;
using enginetest::EngineTest;

namespace {

using Marks = std::vector<std::pair<std::string, std::uint64_t>>;

// The pixel buffer is 4 x 4 pixels of 4 bytes, all set to index * 40, so an index of up to 6 still
// fits a byte (240). The name is what the Animate test reads back to tell which frame a sprite
// shows.
RefPtr<SpriteFrame> solidFrame(int index) {
    const std::vector<std::uint8_t> pixels(4 * 4 * 4, static_cast<std::uint8_t>(index * 40));
    RefPtr<SpriteFrame> frame =
        SpriteFrame::createWithTexture(Texture2D::createWithPixels(4, 4, pixels.data()));
    frame->setName("f" + std::to_string(index) + ".png");
    return frame;
}

// `build` receives the list to write to and the node the action will run on, since some cases
// start further actions on that node from a call-back. `expected` pairs each label with a frame
// number. `framesToRun` goes beyond the last expected frame in each case, so that a mark fired
// late or twice shows up in the comparison.
struct TimingCase {
    const char* name;
    std::function<RefPtr<Action>(Marks&, Node&)> build;
    Marks expected;
    int framesToRun;
};

class ActionTimingTest : public EngineTest {};

// The label is copied into the call-back but the list is held by reference, so the list must live
// as long as the action can still fire. The frame number is read when the call-back runs, not when
// the action is built.
RefPtr<CallFunc> mark(Marks& marks, std::string label) {
    return CallFunc::create(
        [&marks, label] { marks.emplace_back(label, Director::getInstance()->getTotalFrames()); });
}

} // namespace

// An expected frame is the elapsed time multiplied by 60: a call after 3.1 s belongs to frame 186.
// Actions without length at the start of a sequence fire in frame 1, the first one stepped.
TEST_F(ActionTimingTest, CallBacksFireInTheFrameTheirTimeHasElapsed) {
    const std::vector<TimingCase> cases = {
        {"one second then a call",
         [](Marks& m, Node&) { return Sequence::create(DelayTime::create(1.0f), mark(m, "call")); },
         {{"call", 60}},
         70},
        {"level-up show: 3.1 s with instants and a zero-length scale",
         [](Marks& m, Node&) {
             // The rotation takes no time, so "prelvup" falls in frame 1. After that 1.5 s gives
             // 90, 3.0 s gives 180 with the zero-length scale adding nothing, and the last 0.1 s
             // adds 6 frames for 186.
             return Sequence::create(RotateTo::create(0, 0), mark(m, "prelvup"),
                                     MoveTo::create(1.5f, {384, 512}), mark(m, "flash"),
                                     DelayTime::create(1.5f), ScaleTo::create(0, 3.0f), mark(m, "change"),
                                     ScaleTo::create(0.1f, 1.0f), mark(m, "levelup"), mark(m, "stay"));
         },
         {{"prelvup", 1}, {"flash", 90}, {"change", 180}, {"levelup", 186}, {"stay", 186}},
         200},
        {"food move cycle with a 3 s wait: 5.2 s",
         [](Marks& m, Node&) {
             // One pass of the animation is 2 frames of 0.2 s, so three passes last 1.2 s and
             // outlast the 1.0 s move beside them. The whole is 3 + 1 + 1.2 = 5.2 s, which is
             // frame 312.
             auto hop = Animation::create({solidFrame(2), solidFrame(3)}, 0.2f);
             return Sequence::create(
                 DelayTime::create(3), mark(m, "ready"), DelayTime::create(1.0f), FlipX::create(true),
                 Spawn::create(MoveTo::create(1.0f, {200, 300}), Repeat::create(Animate::create(hop), 3)),
                 mark(m, "stay"));
         },
         {{"ready", 180}, {"stay", 312}},
         330},
        {"instants in a row run in one frame, in order",
         [](Marks& m, Node&) {
             // Only the delay takes time, so the three marks share frame 30. The Place between "b"
             // and "c" must not push "c" into frame 31.
             return Sequence::create(DelayTime::create(0.5f), mark(m, "a"), mark(m, "b"),
                                     Place::create({1, 2}), mark(m, "c"));
         },
         {{"a", 30}, {"b", 30}, {"c", 30}},
         40},
        {"repeat carries left-over time into the next run",
         [](Marks& m, Node&) {
             return Repeat::create(Sequence::create(DelayTime::create(0.25f), mark(m, "r")), 4);
         },
         {{"r", 15}, {"r", 30}, {"r", 45}, {"r", 60}},
         80},
        {"a hundred tenths do not drift",
         [](Marks& m, Node&) {
             // Each run is 6 frames long, but 0.1 has no exact binary form. If a run dropped its
             // rounding error or its left-over time, a hundred of them would add up and "end"
             // would miss frame 600.
             return Sequence::create(Repeat::create(DelayTime::create(0.1f), 100), mark(m, "end"));
         },
         {{"end", 600}},
         620},
        {"spawn ends with its longest part",
         [](Marks& m, Node&) {
             return Sequence::create(Spawn::create(DelayTime::create(1.0f), DelayTime::create(1.2f)),
                                     mark(m, "end"));
         },
         {{"end", 72}},
         90},
        {"an action started by a call-back takes up from there",
         [](Marks& m, Node& node) {
             // The outer call-back runs in frame 30, and the inner delay counts its 30 frames from
             // there. Both `m` and `node` are captured by reference, so they must outlive the run.
             return Sequence::create(DelayTime::create(0.5f), CallFunc::create([&m, &node] {
                                         node.runAction(
                                             Sequence::create(DelayTime::create(0.5f), mark(m, "inner")));
                                     }));
         },
         {{"inner", 60}},
         80},
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Marks hold the director's total frame count, so it has to start over for each case;
        // otherwise the second case would see its numbers shifted by the 70 frames of the first.
        Director::getInstance()->reset();
        Headless::setUp({});
        RefPtr<Scene> scene = stageScene();
        RefPtr<Sprite> node = Sprite::create();
        scene->addChild(node);
        Marks marks;
        node->runAction(c.build(marks, *node));
        frames(c.framesToRun);
        EXPECT_EQ(marks, c.expected);
    }
}

TEST_F(ActionTimingTest, RepeatForeverKeepsTheBeat) {
    RefPtr<Scene> scene = stageScene();
    RefPtr<Node> node = Node::create();
    scene->addChild(node);
    Marks marks;
    node->runAction(RepeatForever::create(Sequence::create(DelayTime::create(0.1f), mark(marks, "tick"))));
    // Something without length repeats once a frame, never in a tight loop.
    int instantRuns = 0;
    node->runAction(RepeatForever::create(CallFunc::create([&] { ++instantRuns; })));
    frames(600);
    // The size is asserted, not just expected, because back() on an empty list is undefined. One
    // beat is 6 frames, so 600 frames hold exactly 100 of them, the last in frame 600.
    ASSERT_EQ(marks.size(), 100u);
    EXPECT_EQ(marks.back().second, 600u);
    EXPECT_EQ(instantRuns, 600);
    EXPECT_EQ(node->getNumberOfRunningActions(), 2);
}

TEST_F(ActionTimingTest, IntervalsEndExactlyWhereTheyAreSent) {
    RefPtr<Scene> scene = stageScene();
    RefPtr<Node> node = Node::create();
    scene->addChild(node);
    node->setPosition(100, 2500);
    node->setRotation(350);
    // The three actions run side by side on one node and end at different times: the rotation at
    // frame 30, the move at 60, and the fade at 120 after its one-second delay.
    node->runAction(EaseIn::create(MoveTo::create(1.0f, {300, 400}), 1.25f));
    node->runAction(RotateTo::create(0.5f, 10));
    node->runAction(Sequence::create(DelayTime::create(1.0f), FadeTo::create(1.0f, 190)));

    frames(15);
    EXPECT_NEAR(node->getRotation(), 360, 0.01); // the short way: +20° over 0.5 s
    frames(15);
    // Eased in: at half time less than half the way has been covered.
    EXPECT_NEAR(node->getPositionY(), 2500 - 2100 * std::pow(0.5f, 1.25f), 1.0);
    // From 350 the short way leads through 360, yet the end must read as the 10 that was asked
    // for, not as 370.
    EXPECT_NEAR(node->getRotation(), 10, 0.01);
    frames(30);
    // Compared without a tolerance: the last step must put the node on the target itself, with no
    // rounding left from the easing.
    EXPECT_EQ(node->getPosition(), Vec2(300, 400));
    frames(60);
    EXPECT_EQ(node->getOpacity(), 190);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0);
}

TEST_F(ActionTimingTest, JumpRisesAndLandsOnTheSpot) {
    RefPtr<Scene> scene = stageScene();
    RefPtr<Node> node = Node::create();
    scene->addChild(node);
    node->setPosition(200, 300);
    node->runAction(JumpBy::create(0.5f, {0, 0}, 50, 1));
    // Half of the 0.5 s is the top of the single jump: 300 + 50 = 350. With a zero delta the node
    // comes down where it started.
    frames(15);
    EXPECT_NEAR(node->getPositionY(), 350, 0.5);
    frames(15);
    EXPECT_FLOAT_EQ(node->getPositionY(), 300);
}

TEST_F(ActionTimingTest, AnimateShowsEachFrameForItsDelayAndKeepsTheLast) {
    RefPtr<Scene> scene = stageScene();
    RefPtr<Sprite> sprite = Sprite::createWithSpriteFrame(solidFrame(0));
    scene->addChild(sprite);
    // Two frames of 0.2 s shown twice make four showings of 12 frames each, 48 in all. The loop
    // runs on to 60, so putting the initial f0 back at the end would add a fifth entry to the
    // list.
    auto animation = Animation::create({solidFrame(1), solidFrame(2)}, 0.2f, 2);
    sprite->runAction(Animate::create(animation));
    std::vector<std::string> shown;
    std::string last;
    for (int i = 0; i < 60; ++i) {
        frames(1);
        const std::string name = sprite->getSpriteFrame()->name();
        // Only changes are recorded, with the frame in which they are first seen. A boundary
        // belongs to the new picture: f2 is already up in frame 12.
        if (name != last) {
            shown.push_back(name + "@" + std::to_string(frame()));
            last = name;
        }
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"f1.png@1", "f2.png@12", "f1.png@24", "f2.png@36"}));
}

TEST_F(ActionTimingTest, BlinkRestoresVisibilityAtTheEndAndWhenStopped) {
    RefPtr<Scene> scene = stageScene();
    RefPtr<Node> node = Node::create();
    scene->addChild(node);
    node->runAction(Blink::create(1.0f, 5));
    int hiddenFrames = 0;
    for (int i = 0; i < 60; ++i) {
        frames(1);
        hiddenFrames += node->isVisible() ? 0 : 1;
    }
    // Each of the five blinks lasts 12 frames and hides the node for about half of them. The
    // tolerance of 2 allows for how frames right on a boundary are counted.
    EXPECT_NEAR(hiddenFrames, 30, 2);
    EXPECT_TRUE(node->isVisible());

    // Stopped while hidden: visible again. A hidden node stays hidden after a blink.
    node->runAction(Blink::create(1.0f, 1));
    // A single blink over 60 frames hides the node during its first half, so it is surely hidden
    // at frame 10. The assert matters: without it the check after stopping could pass on a node
    // that was visible anyway.
    frames(10);
    ASSERT_FALSE(node->isVisible());
    node->stopAllActions();
    EXPECT_TRUE(node->isVisible());
    node->setVisible(false);
    // The blink must restore the state it found rather than simply show the node. It is over after
    // 30 frames, well within the 40 run here.
    node->runAction(Blink::create(0.5f, 2));
    frames(40);
    EXPECT_FALSE(node->isVisible());
}

TEST_F(ActionTimingTest, StopAllActionsInsideACallBackEndsEverythingAtOnce) {
    RefPtr<Scene> scene = stageScene();
    RefPtr<Node> node = Node::create();
    scene->addChild(node);
    Marks marks;
    // Starts at -1 so that a call-back that did not run cannot be mistaken for one that counted no
    // actions.
    int runningInside = -1;
    node->runAction(Sequence::create(DelayTime::create(0.1f), CallFunc::create([&] {
                                         node->stopAllActions();
                                         runningInside = node->getNumberOfRunningActions();
                                         // A fresh start from the same call-back (the rabbit's setStay).
                                         node->runAction(
                                             Sequence::create(DelayTime::create(0.1f), mark(marks, "fresh")));
                                     }),
                                     mark(marks, "never"), MoveBy::create(1, {100, 0})));
    node->runAction(Sequence::create(DelayTime::create(1.0f), mark(marks, "also never")));
    frames(60);
    EXPECT_EQ(runningInside, 0);
    // The call-back runs in frame 6 and the sequence it starts needs 6 more, hence 12. The run
    // includes frame 60, when "also never" would have been due had the stop missed the second
    // sequence.
    EXPECT_EQ(marks, (Marks{{"fresh", 12}}));
    EXPECT_EQ(node->getPosition(), Vec2(0, 0));
}

TEST_F(ActionTimingTest, ActionsOfANodeOffTheStageWaitUntilItEnters) {
    RefPtr<Scene> scene = stageScene();
    RefPtr<Node> node = Node::create();
    Marks marks;
    // The delay needs 30 frames on the stage. It gets 20 in the first stay and 10 in the second;
    // the 60 before and the 60 between do not count, so it fires in frame 60 + 20 + 60 + 10 = 150.
    node->runAction(Sequence::create(DelayTime::create(0.5f), mark(marks, "fired")));
    frames(60);
    EXPECT_TRUE(marks.empty());
    scene->addChild(node);
    frames(20);
    // Taken off without clean-up: the remaining 10 frames wait again.
    node->removeFromParentAndCleanup(false);
    frames(60);
    EXPECT_TRUE(marks.empty());
    scene->addChild(node);
    frames(9);
    EXPECT_TRUE(marks.empty());
    frames(1);
    EXPECT_EQ(marks, (Marks{{"fired", 150}}));
}

TEST_F(ActionTimingTest, RemoveSelfEndsTheSequenceAndTheNodeGoesAtTheFrameEnd) {
    RefPtr<Scene> scene = stageScene();
    Marks marks;
    {
        // The inner scope drops the test's own reference to the node before any frame runs, so the
        // test does not keep it alive. From then on it is looked up by its tag.
        RefPtr<Node> flash = Node::create();
        scene->addChild(flash, 1014, 1014);
        flash->runAction(
            Sequence::create(Blink::create(0.5f, 2), RemoveSelf::create(), mark(marks, "after")));
    }
    frames(29);
    ASSERT_NE(scene->getChildByTag(1014), nullptr);
    frames(1);
    EXPECT_EQ(scene->getChildByTag(1014), nullptr);
    EXPECT_TRUE(marks.empty());
    // The action manager must let go of the removed node as well, or its entry would outlive its
    // place in the scene.
    EXPECT_EQ(Director::getInstance()->getActionManager()->targetCount(), 0u);
}

TEST_F(ActionTimingTest, ARunningActionIsNotStartedASecondTime) {
    RefPtr<Scene> scene = stageScene();
    RefPtr<Node> a = Node::create();
    RefPtr<Node> b = Node::create();
    scene->addChild(a);
    scene->addChild(b);
    RefPtr<MoveBy> move = MoveBy::create(1.0f, {60, 0});
    a->runAction(move);
    // The action already belongs to `a`, so this second start is refused with a log line. It
    // neither moves `b` nor disturbs the move of `a`.
    b->runAction(move);
    EXPECT_TRUE(Log::contains("already running"));
    frames(60);
    EXPECT_EQ(a->getPosition(), Vec2(60, 0));
    EXPECT_EQ(b->getPosition(), Vec2(0, 0));
    // Finished, it may run again.
    b->runAction(move);
    frames(30);
    EXPECT_FLOAT_EQ(b->getPositionX(), 30);
}

// A move sent elsewhere on its way (the screen turned under it) goes on from where the node is and
// ends at the new place when its time is up; one not yet started or already over keeps its timing.
TEST_F(ActionTimingTest, AMoveSentElsewhereOnItsWayEndsThereInItsOwnTime) {
    RefPtr<Scene> scene = stageScene();
    RefPtr<Node> walker = Node::create();
    RefPtr<Node> waiting = Node::create();
    scene->addChild(walker);
    scene->addChild(waiting);
    RefPtr<MoveTo> walk = MoveTo::create(2.0f, {400, 0});
    // The tag turns 7 only when the sequence gets past the move, which lets the test tell the
    // frame the move ends in from the position alone.
    walker->runAction(Sequence::create(walk, CallFunc::create([&] { walker->setTag(7); })));
    RefPtr<MoveTo> later = MoveTo::create(1.0f, {0, 100});
    waiting->runAction(Sequence::create(DelayTime::create(1.0f), later));

    frames(30); // a quarter of the way
    EXPECT_NEAR(walker->getPositionX(), 100, 0.01);
    walker->setPosition(150, 50); // moved along with the screen
    walk->redirect({300, 200});
    // This move is still waiting behind its delay at frame 30. It must start at frame 60 as
    // planned and reach the new target at frame 120.
    later->redirect({-50, 300});
    EXPECT_EQ(walker->getPosition(), Vec2(150, 50)) << "no jump when sent elsewhere";
    // The move has 90 of its 120 frames left, so after 45 it is halfway from (150, 50) to (300,
    // 200), at (225, 125).
    frames(45); // half of the time left
    EXPECT_NEAR(walker->getPositionX(), 225, 0.01);
    EXPECT_NEAR(walker->getPositionY(), 125, 0.01);
    // Brings the total to 119 frames, one short of the 2 s, so the end must not have come yet.
    frames(44);
    EXPECT_NE(walker->getTag(), 7);
    frames(1);
    EXPECT_EQ(walker->getPosition(), Vec2(300, 200));
    EXPECT_EQ(walker->getTag(), 7) << "the move ended in its own time";
    EXPECT_EQ(waiting->getPosition(), Vec2(-50, 300));

    walk->redirect({0, 0});
    frames(1);
    EXPECT_EQ(walker->getPosition(), Vec2(300, 200)) << "a move that has ended moves nothing";
}
