// Edges of the engine that the game leans on without looking: touches that ended are never cancelled
// later, listeners off the stage hear nothing, a replaced scene is cleaned up and the new one drawn in
// the frame that brings it, a transition ends in the frame its time adds up, children at z 0 draw
// over their parent, and two actions whose timing is easy to get wrong.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineFixture.h"
#include "stage/actions/ActionInstant.h"
#include "stage/actions/ActionInterval.h"
#include "stage/events/EventListenerTouchOneByOne.h"
#include "stage/render/Texture2D.h"
#include "stage/scene/EventDispatcher.h"
#include "stage/scene/Layer.h"
#include "stage/scene/Sprite.h"
#include "stage/scene/TransitionFade.h"
#include "stage/scene/TransitionShrinkGrow.h"

namespace {

using namespace stage;
using enginetest::EngineTest;
using enginetest::RecordingRenderer;
using Phase = EventDispatcher::TouchPhase;

RefPtr<Sprite> box(int w, int h) {
    // Four bytes a pixel, all 255, so a box is opaque white and the alpha of a recorded vertex
    // shows node opacity alone. Tests tell boxes apart by texture pointer, so two boxes must not
    // share one.
    std::vector<std::uint8_t> px(static_cast<size_t>(w * h * 4), 255);
    return Sprite::createWithTexture(Texture2D::createWithPixels(w, h, px.data()));
}

// Counts what its listener hears.
struct Ears {
    // The callbacks capture this object's address, so it must stay in place and outlive every
    // dispatch that can reach its listeners. One Ears may listen on several nodes; the counts are
    // then totals over them.
    int began = 0, moved = 0, ended = 0, cancelled = 0;
    RefPtr<EventListenerTouchOneByOne> listen(Node* node, bool swallow = true) {
        auto l = EventListenerTouchOneByOne::create();
        l->setSwallowTouches(swallow);
        l->onTouchBegan = [this](Touch*) {
            // Claims every touch it is offered; without the claim the moved, ended and cancelled
            // counters could not rise at all.
            ++began;
            return true;
        };
        l->onTouchMoved = [this](Touch*) { ++moved; };
        l->onTouchEnded = [this](Touch*) { ++ended; };
        l->onTouchCancelled = [this](Touch*) { ++cancelled; };
        Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(l, node);
        return l;
    }
};

class Layered : public Layer {
public:
    // Set the trace through here: the pointer is not owned, has to outlive the layer's arrival on
    // the stage, and is used without a null check.
    static RefPtr<Layered> create(std::vector<std::string>* trace) {
        RefPtr<Layered> l = createNode<Layered>();
        l->trace_ = trace;
        return l;
    }
    void onEnterTransitionDidFinish() override {
        Layer::onEnterTransitionDidFinish();
        trace_->push_back("arrived");
    }

private:
    std::vector<std::string>* trace_ = nullptr;
};

class EngineEdges : public EngineTest {
protected:
    // Looks the instance up on each call and keeps no reference, because a test may reset and set
    // up the engine again half way through.
    static EventDispatcher& events() { return *Director::getInstance()->getEventDispatcher(); }
    static Director& director() { return *Director::getInstance(); }
};

TEST_F(EngineEdges, ATouchThatEndedIsNeverCancelledLater) {
    RefPtr<Scene> scene = stageScene();
    auto layer = Layer::create();
    scene->addChild(layer);
    Ears ears;
    ears.listen(layer.get());
    // The same finger id, 0, is used three times over, so each lift has to free the id fully
    // before the next press.
    for (int i = 0; i < 3; ++i) {
        events().dispatchTouch(Phase::Began, 0, {10, 10});
        events().dispatchTouch(Phase::Moved, 0, {12, 10});
        events().dispatchTouch(Phase::Ended, 0, {12, 10});
    }
    // All three touches have been lifted, so there is nothing to cancel. An ended touch still held
    // as claimed would show up here as a cancelled count above 0.
    events().cancelAllTouches();
    EXPECT_EQ(ears.began, 3);
    EXPECT_EQ(ears.moved, 3);
    EXPECT_EQ(ears.ended, 3);
    EXPECT_EQ(ears.cancelled, 0);
    // A move or lift of a finger that is not down reaches nobody.
    events().dispatchTouch(Phase::Moved, 0, {12, 10});
    events().dispatchTouch(Phase::Ended, 0, {12, 10});
    EXPECT_EQ(ears.moved, 3);
    EXPECT_EQ(ears.ended, 3);
}

TEST_F(EngineEdges, AListenerWhoseNodeLeftTheStageHearsNoMoreOfItsTouch) {
    RefPtr<Scene> scene = stageScene();
    auto layer = Layer::create();
    scene->addChild(layer);
    Ears ears;
    ears.listen(layer.get());
    events().dispatchTouch(Phase::Began, 0, {10, 10});
    layer->removeFromParentAndCleanup(false); // kept, with its listener
    events().dispatchTouch(Phase::Moved, 0, {12, 10});
    events().dispatchTouch(Phase::Ended, 0, {12, 10});
    // A second finger, pressed while the layer is off the stage: began stays at 1, so new touches
    // are withheld as well as the rest of the old one.
    events().dispatchTouch(Phase::Began, 1, {10, 10});
    events().cancelAllTouches();
    EXPECT_EQ(ears.began, 1);
    EXPECT_EQ(ears.moved, 0);
    EXPECT_EQ(ears.ended, 0);
    EXPECT_EQ(ears.cancelled, 0);
    // No second registration is made. The listener kept by the removal without clean-up works
    // again as soon as its node is back, and a new finger id keeps the earlier touches out of the
    // count.
    scene->addChild(layer);
    events().dispatchTouch(Phase::Began, 2, {10, 10});
    EXPECT_EQ(ears.began, 2) << "back on the stage, it hears again";
}

TEST_F(EngineEdges, RemovingTheListenersOfANodeReachesItsSubtreeOnlyWhenAsked) {
    RefPtr<Scene> scene = stageScene();
    auto window = Layer::create(), inner = Layer::create(), deepest = Layer::create();
    inner->addChild(deepest);
    window->addChild(inner);
    scene->addChild(window);
    Ears ears;
    // All three nodes report to the same counters, so the single check of began at the end covers
    // the whole tree.
    for (Node* n : {window.get(), inner.get(), deepest.get()}) {
        ears.listen(n);
    }
    events().removeEventListenersForTarget(window.get());
    EXPECT_EQ(events().listenerCount(window.get()), 0u);
    EXPECT_EQ(events().listenerCount(inner.get()), 1u) << "the node's own only";
    // The window has no listener of its own left by now, yet the call must still go down the tree,
    // and past the first level, to reach both inner and deepest.
    events().removeEventListenersForTarget(window.get(), true);
    EXPECT_EQ(events().listenerCount(inner.get()), 0u);
    EXPECT_EQ(events().listenerCount(deepest.get()), 0u);
    events().dispatchTouch(Phase::Began, 0, {10, 10});
    EXPECT_EQ(ears.began, 0);
}

TEST_F(EngineEdges, AReplacedSceneIsCleanedUpAndTheNewOneIsDrawnInTheFrameThatBringsIt) {
    // Lives on the test's stack while the director holds a plain pointer to it, hence the null
    // renderer set at the end. Its list of draws is emptied at the start of a frame, so it shows
    // the latest frame only.
    RecordingRenderer renderer;
    director().setRenderer(&renderer);
    RefPtr<Scene> old = stageScene();
    auto oldLayer = Layer::create();
    old->addChild(oldLayer);
    Ears ears;
    ears.listen(oldLayer.get());
    // The move lasts 10 s and the timer is due at 5 s, so both are still pending when the scene is
    // replaced after one frame. Only clean-up can account for their absence afterwards.
    oldLayer->runAction(MoveBy::create(10, {100, 0}));
    bool timerRan = false;
    oldLayer->scheduleOnce([&](float) { timerRan = true; }, 5, "later");
    auto oldPicture = box(4, 4);
    old->addChild(oldPicture);
    frames(1);
    ASSERT_EQ(renderer.draws.size(), 1u);

    RefPtr<Scene> next = Scene::create();
    auto picture = box(8, 8);
    next->addChild(picture);
    director().replaceScene(next);
    frames(1);
    // One draw, not two: the old picture must be gone from this frame as well as the new one
    // present.
    ASSERT_EQ(renderer.draws.size(), 1u);
    EXPECT_EQ(renderer.draws[0].texture, picture->getTexture()) << "the new scene, in the same frame";

    EXPECT_EQ(events().listenerCount(oldLayer.get()), 0u) << "the old scene's listeners are gone";
    EXPECT_EQ(oldLayer->getNumberOfRunningActions(), 0);
    EXPECT_FALSE(oldLayer->isScheduled("later"));
    old->addChild(Layer::create()); // nothing of the old scene comes back to life
    // Six seconds pass the timer's due time of 5 s, so a timer that had survived the clean-up
    // would have fired by now.
    Headless::wait(6);
    EXPECT_FALSE(timerRan);
    director().setRenderer(nullptr);
}

TEST_F(EngineEdges, ATransitionHandsOverInTheFrameItsTimeAddsUpTo) {
    struct Case {
        const char* name;
        float length;
        std::vector<float> steps; // after the frame that starts it
    };
    // Neither 0.1 nor 1/60 is exact in a float, so a running sum can land a hair to either side of
    // the length. The last step must end the transition all the same, not leave it for one more
    // frame.
    const Case cases[] = {
        {"0.1 then 0.9 make a second", 1.0f, {0.1f, 0.9f}},
        {"ten tenths", 1.0f, std::vector<float>(10, 0.1f)},
        {"thirty sixtieths", 0.5f, std::vector<float>(30, 1.0f / 60)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's set-up runs once for the whole test, so each case makes its own fresh
        // engine; otherwise it would start on the scene left by the case before.
        Headless::reset();
        Headless::setUp({});
        stageScene();
        frames(1);
        std::vector<std::string> trace;
        RefPtr<Scene> in = Scene::create();
        in->addChild(Layered::create(&trace));
        director().replaceScene(TransitionShrinkGrow::create(c.length, in));
        // This frame puts the transition on the stage and uses up none of its length; the steps
        // are counted from here.
        frames(1);
        ASSERT_TRUE(director().isInTransition());
        // Plays all steps but the last. For ten tenths that is nine steps, 0.9 s of 1 s, so the
        // transition must still be running.
        for (std::size_t i = 0; i + 1 < c.steps.size(); ++i) {
            Headless::frame(c.steps[i]);
        }
        EXPECT_TRUE(director().isInTransition()) << "not before the last step";
        EXPECT_TRUE(trace.empty());
        Headless::frame(c.steps.back());
        EXPECT_FALSE(director().isChangingScene());
        EXPECT_EQ(director().getRunningScene(), in.get());
        // Comparing the whole list catches a second call as well as a missing one.
        EXPECT_EQ(trace, (std::vector<std::string>{"arrived"})) << "the incoming scene is told once it is there";
    }
}

TEST_F(EngineEdges, AFadeShowsTheOldSceneUntilHalfWayAndTheNewOneFromThere) {
    RecordingRenderer renderer;
    director().setRenderer(&renderer);
    RefPtr<Scene> old = stageScene();
    auto oldPicture = box(4, 4);
    old->addChild(oldPicture);
    RefPtr<Scene> next = Scene::create();
    auto newPicture = box(8, 8);
    next->addChild(newPicture);
    frames(1);
    director().replaceScene(TransitionFade::create(1.0f, next));
    frames(1); // the fade is on the stage from here
    struct Step {
        float seconds; // on from the previous step
        Texture2D* shown; // null: the veil alone
        int black; // the veil's alpha
    };
    // The frame that passes half way shows the veil alone, wholly black: the old scene leaves in
    // it, and its pictures go before the new scene's are first drawn.
    const Step steps[] = {{0.2f, oldPicture->getTexture(), 102}, {0.25f, oldPicture->getTexture(), 230},
                          {0.1f, nullptr, 255}, {0.05f, newPicture->getTexture(), 204},
                          {0.2f, newPicture->getTexture(), 102}};
    // Each half lasts 0.5 s. At 0.2 s the veil is 0.2 / 0.5 × 255 = 102, at 0.45 s 229.5. At 0.6 s
    // the second half is 0.1 s old, giving 0.8 × 255 = 204; had it been timed from the frame at
    // 0.55 s, the veil would still be near 230.
    for (const Step& s : steps) {
        Headless::frame(s.seconds);
        SCOPED_TRACE(s.seconds);
        ASSERT_EQ(renderer.draws.size(), s.shown ? 2u : 1u) << "a scene and the veil";
        if (s.shown) {
            EXPECT_EQ(renderer.draws[0].texture, s.shown);
        }
        // The veil has no texture and must come last, or it would not cover the scene. The
        // tolerance of 1 below allows for rounding values such as 229.5.
        EXPECT_EQ(renderer.draws.back().texture, nullptr);
        EXPECT_NEAR(renderer.draws.back().vertices[0].color.a, s.black, 1);
    }
    director().setRenderer(nullptr);
}

TEST_F(EngineEdges, ChildrenAtZeroDrawOverTheirParentBelowZeroUnderItAndAllFadeWithIt) {
    RecordingRenderer renderer;
    director().setRenderer(&renderer);
    RefPtr<Scene> scene = stageScene();
    auto parent = box(10, 10), over = box(2, 2), under = box(3, 3), top = box(4, 4);
    // Added in the order 0, -1, 1, so drawing in order of insertion would fail the check below.
    parent->addChild(over, 0);
    parent->addChild(under, -1);
    parent->addChild(top, 1);
    scene->addChild(parent);
    frames(1);
    std::vector<Texture2D*> order;
    for (const auto& d : renderer.draws) {
        order.push_back(d.texture);
    }
    EXPECT_EQ(order, (std::vector<Texture2D*>{under->getTexture(), parent->getTexture(), over->getTexture(),
                                              top->getTexture()}));

    // A faded parent fades what it holds, all the way down.
    parent->setOpacity(128);
    over->setOpacity(128);
    frames(1);
    // The draws keep the order checked above: 0 is under, 1 the parent, 2 over, 3 top. Opacities
    // multiply, so over has 128 × 128 / 255, about 64, while top, itself opaque, takes the
    // parent's 128.
    ASSERT_EQ(renderer.draws.size(), 4u);
    EXPECT_EQ(renderer.draws[1].vertices[0].color.a, 128) << "the parent";
    EXPECT_EQ(renderer.draws[2].vertices[0].color.a, 64) << "a faded child of it";
    EXPECT_EQ(renderer.draws[3].vertices[0].color.a, 128) << "an opaque child of it";
    director().setRenderer(nullptr);
}

TEST_F(EngineEdges, ASpawnHandsOnTheTimeLeftByItsLongestPart) {
    RefPtr<Scene> scene = stageScene();
    // Both orders are tried because taking the time left from just the first or just the last part
    // would pass one of them. Measured by the 0.3 s part, the move would get 0.7 s and reach 70
    // instead of 50.
    for (const bool longestFirst : {true, false}) {
        SCOPED_TRACE(longestFirst ? "longest first" : "longest last");
        auto node = Layer::create();
        node->setPosition(0, 0);
        scene->addChild(node);
        auto spawn = longestFirst ? Spawn::create(DelayTime::create(0.5f), DelayTime::create(0.3f))
                                  : Spawn::create(DelayTime::create(0.3f), DelayTime::create(0.5f));
        node->runAction(Sequence::create(spawn, MoveBy::create(1.0f, {100, 0})));
        Headless::frame(0);
        Headless::frame(1.0f); // the spawn takes 0.5 s of it, the move the other half
        EXPECT_NEAR(node->getPositionX(), 50, 1e-3);
    }
}

TEST_F(EngineEdges, RotateToTakesTheShorterWayRound) {
    RefPtr<Scene> scene = stageScene();
    struct Case {
        float from, to, halfway;
    };
    // From 350 to 10 the short way is +20, so half way is 360; from 10 to 350 it is -20, so half
    // way is 0. A target of -270 is the same direction as 90, hence 45 half way.
    for (const Case c : {Case{0, 270, -45}, Case{0, 90, 45}, Case{350, 10, 360}, Case{10, 350, 0}, Case{0, -270, 45}}) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        auto node = Layer::create();
        node->setRotation(c.from);
        scene->addChild(node);
        node->runAction(RotateTo::create(1.0f, c.to));
        Headless::frame(0);
        Headless::frame(0.5f);
        EXPECT_NEAR(node->getRotation(), c.halfway, 1e-3);
        Headless::frame(0.5f);
        // The end is the number given, not the one the turn leads to: 0 to 270 turns by -90 but
        // must read 270, not -90.
        EXPECT_NEAR(node->getRotation(), c.to, 1e-3) << "ends on the angle asked for";
    }
}

} // namespace
