// Whether the scene is changing, asked between a replacement and the frame that makes it, during a
// transition and after it: the guards against a second start of a scene rely on every one of these.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineFixture.h"
#include "stage/scene/Layer.h"
#include "stage/scene/TransitionScene.h"
#include "stage/scene/TransitionShrinkGrow.h"

namespace {

using namespace stage;
using enginetest::EngineTest;

class SceneChanging : public EngineTest {
protected:
    static Director& director() { return *Director::getInstance(); }
};

TEST_F(SceneChanging, FromTheReplacementUntilTheNewSceneIsOnTheStage) {
    struct Case {
        const char* name;
        float transition; // seconds; 0 for a plain replacement
    };
    for (const Case c : {Case{"plain", 0}, Case{"with a transition", 0.5f}}) {
        SCOPED_TRACE(c.name);
        Headless::reset();
        Headless::setUp({});
        RefPtr<Scene> first = stageScene();
        frames(1);
        EXPECT_FALSE(director().isChangingScene()) << "a scene that just runs";

        RefPtr<Scene> next = Scene::create();
        RefPtr<Scene> asked = next;
        if (c.transition > 0) {
            asked = TransitionShrinkGrow::create(c.transition, next);
        }
        director().replaceScene(asked);
        // Within the frame that asked: nothing has moved yet, but the change is on its way.
        EXPECT_TRUE(director().isChangingScene());
        EXPECT_TRUE(director().hasPendingScene());
        EXPECT_FALSE(director().isInTransition());
        EXPECT_EQ(director().getRunningScene(), first.get());
        frames(1);
        if (c.transition > 0) {
            // The transition plays: nothing waits, yet the change is not over.
            EXPECT_TRUE(director().isChangingScene());
            EXPECT_FALSE(director().hasPendingScene());
            EXPECT_TRUE(director().isInTransition());
            EXPECT_EQ(director().getStageScene(), next.get());
            Headless::wait(c.transition - 3.0 / 60); // a few frames before its end
            EXPECT_TRUE(director().isChangingScene());
            Headless::wait(5.0 / 60);
        }
        EXPECT_FALSE(director().isChangingScene()) << "the new scene runs";
        EXPECT_EQ(director().getRunningScene(), next.get());
        EXPECT_EQ(director().getStageScene(), next.get());
    }
}

TEST_F(SceneChanging, TheLastReplacementOfAFrameWinsAndEndsARunningTransition) {
    RefPtr<Scene> first = stageScene();
    frames(1);
    RefPtr<Scene> a = Scene::create(), b = Scene::create();
    director().replaceScene(a);
    director().replaceScene(b);
    frames(1);
    EXPECT_EQ(director().getRunningScene(), b.get());
    EXPECT_FALSE(a->isRunning());

    // A replacement asked while a transition plays ends it: the scene it brought in is replaced
    // at the next frame, and nothing is left changing after it.
    RefPtr<Scene> in = Scene::create();
    director().replaceScene(TransitionShrinkGrow::create(1.0f, in));
    frames(2);
    ASSERT_TRUE(director().isInTransition());
    RefPtr<Scene> last = Scene::create();
    director().replaceScene(last);
    EXPECT_TRUE(director().isChangingScene());
    frames(1);
    EXPECT_FALSE(director().isChangingScene());
    EXPECT_EQ(director().getRunningScene(), last.get());
    EXPECT_FALSE(in->isRunning());
    EXPECT_FALSE(first->isRunning());
}

TEST_F(SceneChanging, AReplacementAskedInTheFrameATransitionEndsWinsOverTheTransitionsOwnScene) {
    stageScene();
    frames(1);
    RefPtr<Scene> in = Scene::create(), other = Scene::create();
    constexpr double kLength = 0.1, kFrame = 1.0 / 60;
    director().replaceScene(TransitionShrinkGrow::create(static_cast<float>(kLength), in));
    frames(1);
    ASSERT_TRUE(director().isInTransition());
    // Timers run before the transition's own step: this one asks in the frame that ends it.
    bool asked = false;
    in->schedule(
        [&](float) {
            TransitionScene* t = director().getTransition();
            if (!asked && t && t->getProgress() * kLength + kFrame + 1e-6 >= kLength) {
                asked = true;
                director().replaceScene(other);
            }
        },
        0, "ask");
    Headless::wait(kLength + 2 * kFrame);
    ASSERT_TRUE(asked);
    EXPECT_EQ(director().getRunningScene(), other.get());
    EXPECT_FALSE(in->isRunning());
    EXPECT_FALSE(director().isChangingScene());
}

} // namespace
