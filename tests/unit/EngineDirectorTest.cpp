// The director: the order of one frame, scene replacement at the frame boundary, transitions,
// the stopped loop, the main-thread queue, scheduled calls and the fixed clock.
#include <gtest/gtest.h>

#include <SDL.h>

#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "EngineFixture.h"
#include "TempDir.h"
#include "stage/actions/ActionInstant.h"
#include "stage/actions/ActionInterval.h"
#include "stage/base/Clock.h"
#include "stage/events/EventListenerTouchOneByOne.h"
#include "stage/events/NotificationCenter.h"
#include "stage/io/Image.h"
#include "stage/render/SpriteFrameCache.h"
#include "stage/render/TextureCache.h"
#include "stage/scene/EventDispatcher.h"
#include "stage/scene/Layer.h"
#include "stage/scene/LayerColor.h"
#include "stage/scene/Sprite.h"
#include "stage/scene/TransitionFade.h"
#include "stage/scene/TransitionShrinkGrow.h"

using namespace stage;
using enginetest::EngineTest;

namespace {

using Trace = std::vector<std::string>;

// A layer that reports its life to a trace.
class TracingLayer : public Layer {
public:
    // The trace is held as a plain pointer and is written to on entering, leaving and updating, so
    // it has to outlive the layer. It is set here, before the layer can be added to a scene.
    static RefPtr<TracingLayer> create(Trace* trace, std::string name) {
        RefPtr<TracingLayer> layer = createNode<TracingLayer>();
        layer->trace_ = trace;
        layer->name_ = std::move(name);
        return layer;
    }
    void onEnter() override {
        Layer::onEnter();
        trace_->push_back(name_ + " enter");
    }
    void onExit() override {
        // Leaving is noted before the base class does its work and entering after it, so both
        // entries fall while the layer is on the stage.
        trace_->push_back(name_ + " exit");
        Layer::onExit();
    }
    void update(float) override { trace_->push_back(name_ + " update"); }

private:
    Trace* trace_ = nullptr;
    std::string name_;
};

// The layer becomes the scene's first child, which is why tests can identify a scene by looking at
// child 0.
RefPtr<Scene> sceneWith(const RefPtr<Node>& layer) {
    RefPtr<Scene> scene = Scene::create();
    scene->addChild(layer);
    return scene;
}

class DirectorTest : public EngineTest {
protected:
    Director& director() { return *Director::getInstance(); }
    /// Outlives the scenes, which still report to it when the fixture tears them down.
    Trace trace;
};

} // namespace

TEST_F(DirectorTest, OneFrameRunsQueueInputSchedulerActionsThenTheSceneChange) {
    RefPtr<TracingLayer> first = TracingLayer::create(&trace, "first");
    director().runWithScene(sceneWith(first));
    first->scheduleUpdate();
    // A delay of 0 still waits for the scheduler's turn in the next frame; it does not run during
    // this call.
    first->scheduleOnce([&](float) { trace.push_back("once"); }, 0, "once");
    first->runAction(CallFunc::create([&] {
        trace.push_back("action");
        director().replaceScene(sceneWith(TracingLayer::create(&trace, "second")));
        // Asked right after replaceScene(), the director still has to report the old scene,
        // because the change waits for the end of the frame.
        trace.push_back(director().getStageScene()->getChildren()[0].get() == first.get() ? "still first"
                                                                                          : "already second");
    }));
    RefPtr<EventListenerTouchOneByOne> touch = EventListenerTouchOneByOne::create();
    touch->onTouchBegan = [&](Touch*) {
        trace.push_back("touch");
        // The touch is reported but not claimed, so nothing follows it.
        return false;
    };
    director().getEventDispatcher()->addEventListenerWithSceneGraphPriority(touch, first.get());
    director().performInMainThread([&] { trace.push_back("queue"); });
    Headless::down(1, 1);
    // Drops the "first enter" entry made by runWithScene(), leaving only what the single frame
    // below produces.
    trace.clear();

    frames(1);
    EXPECT_EQ(trace, (Trace{"queue", "touch", "once", "first update", "action", "still first", "first exit",
                            "second enter"}));
    EXPECT_EQ(director().getTotalFrames(), 1u);
}

TEST_F(DirectorTest, ASceneReplacedFromANotificationHandlerChangesAtTheFrameBoundary) {
    RefPtr<TracingLayer> game = TracingLayer::create(&trace, "game");
    director().runWithScene(sceneWith(game));
    // A plain pointer serves as the observer's identity, so the handler does not keep its own
    // layer alive once the test lets go of it.
    Layer* g = game.get();
    NotificationCenter::getInstance()->addObserver(g, "levelup", [&, g](Ref*) {
        // The observer is removed from inside its own handler, while the post that called it is
        // still running.
        NotificationCenter::getInstance()->removeAllObservers(g);
        director().replaceScene(
            TransitionShrinkGrow::create(0.5f, sceneWith(TracingLayer::create(&trace, "ending"))));
    });
    // The rabbit's show posts the notification from inside an action; later steps still run.
    RefPtr<Node> rabbit = Node::create();
    game->addChild(rabbit);
    rabbit->runAction(Sequence::create(DelayTime::create(0.1f), CallFunc::create([] {
                                           NotificationCenter::getInstance()->postNotification("levelup");
                                       }),
                                       CallFunc::create([&] { trace.push_back("after post"); })));
    // From here only the running scene holds the layer and the rabbit, as in the game. If the
    // replacement destroyed that scene at once, the action sequence would lose its node halfway.
    game = nullptr;
    rabbit = nullptr;
    trace.clear();

    // Six frames of 1/60 s make up the 0.1 s delay. The post and the step after it run in the
    // sixth, and the new scene enters at its end, while the old one leaves only when the
    // transition is over.
    frames(6);
    EXPECT_EQ(trace, (Trace{"after post", "ending enter"}));
    ASSERT_TRUE(director().isInTransition());
    frames(30);
    EXPECT_EQ(trace, (Trace{"after post", "ending enter", "game exit"}));
    EXPECT_FALSE(director().isInTransition());
}

TEST_F(DirectorTest, TransitionsLastTheirLengthAndKeepTouchesFromBothScenes) {
    struct Case {
        const char* name;
        std::function<RefPtr<Scene>(RefPtr<Scene>)> make;
    };
    const Case cases[] = {
        {"fade", [](RefPtr<Scene> s) -> RefPtr<Scene> { return TransitionFade::create(0.5f, std::move(s)); }},
        {"shrinkgrow",
         [](RefPtr<Scene> s) -> RefPtr<Scene> { return TransitionShrinkGrow::create(0.5f, std::move(s)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each kind of transition gets a fresh director. The trace is cleared afterwards because
        // tearing down the previous scenes can add their exits to it.
        Director::getInstance()->reset();
        Headless::setUp({});
        trace.clear();
        director().runWithScene(sceneWith(TracingLayer::create(&trace, "old")));
        RefPtr<TracingLayer> next = TracingLayer::create(&trace, "new");
        int touches = 0;
        RefPtr<EventListenerTouchOneByOne> l = EventListenerTouchOneByOne::create();
        // Counts the touch and claims it, since the incremented value is above zero.
        l->onTouchBegan = [&](Touch*) { return ++touches > 0; };
        director().getEventDispatcher()->addEventListenerWithSceneGraphPriority(l, next.get());
        bool movedDuring = false;
        // Shows that the incoming scene's actions already run during the transition: their 0.25 s
        // end well before its 0.5 s do.
        next->runAction(
            Sequence::create(DelayTime::create(0.25f), CallFunc::create([&] { movedDuring = true; })));
        director().replaceScene(c.make(sceneWith(next)));

        frames(1); // the transition starts at this frame's end
        ASSERT_TRUE(director().isInTransition());
        EXPECT_EQ(Headless::dump()["scene"]["transition"], c.name);
        EXPECT_EQ(Headless::dump()["scene"]["layer"], "(anonymous namespace)::TracingLayer");
        // The tap takes two frames of its own, so 2 + 27 + 1 = 30 frames pass until the transition
        // ends. The touch is dropped, not kept for later: the count is still 0 afterwards.
        Headless::tap(10, 10);
        frames(27);
        EXPECT_TRUE(movedDuring);
        EXPECT_TRUE(director().isInTransition());
        EXPECT_EQ(touches, 0);
        frames(1); // 30 frames of 1/60 s: 0.5 s
        EXPECT_FALSE(director().isInTransition());
        EXPECT_TRUE(Headless::dump()["scene"]["transition"].is_null());
        // Once finished, the director runs the scene that was handed to the transition, not the
        // transition wrapped around it.
        EXPECT_EQ(director().getRunningScene()->getChildren()[0].get(), next.get());
        EXPECT_EQ(trace, (Trace{"old enter", "new enter", "old exit"}));
        Headless::tap(10, 10);
        EXPECT_EQ(touches, 1);
    }
}

// A fade darkens the old scene to black in its first half and lightens onto the new one in the
// second: half way the screen is wholly black, and shows the veil alone while the old scene leaves.
TEST_F(DirectorTest, AFadeDarkensToBlackHalfWayThenLightensOntoTheNewScene) {
    const Color4B red{255, 0, 0, 255}, blue{0, 0, 255, 255};
    director().runWithScene(sceneWith(LayerColor::create(red)));
    director().replaceScene(TransitionFade::create(0.5f, sceneWith(LayerColor::create(blue))));
    frames(1); // the transition starts at this frame's end
    enginetest::RecordingRenderer renderer;
    director().setRenderer(&renderer);
    struct Case {
        int frames; // since the transition started
        Color4B scene;
        std::uint8_t black;
        bool veilAlone;
    } const cases[] = {{0, red, 0, false}, {6, red, 102, false}, {15, red, 255, true}, {16, blue, 238, false},
                       {24, blue, 102, false}};
    int at = 0;
    for (const Case& c : cases) {
        frames(c.frames - at);
        at = c.frames;
        director().drawScene();
        ASSERT_EQ(renderer.draws.size(), c.veilAlone ? 1u : 2u) << c.frames;
        if (!c.veilAlone) {
            EXPECT_EQ(renderer.draws[0].vertices[0].color, c.scene) << c.frames;
        }
        EXPECT_EQ(renderer.draws.back().vertices[0].color, Color4B(0, 0, 0, c.black)) << c.frames;
    }
    director().setRenderer(nullptr);
}

TEST_F(DirectorTest, ANewReplacementCutsARunningTransitionShort) {
    director().runWithScene(sceneWith(TracingLayer::create(&trace, "a")));
    director().replaceScene(TransitionFade::create(0.5f, sceneWith(TracingLayer::create(&trace, "b"))));
    // Only a third of the fade's 30 frames has run when the next replacement arrives. The cut
    // makes both "a" and "b" leave, in that order, before "c" enters.
    frames(10);
    director().replaceScene(sceneWith(TracingLayer::create(&trace, "c")));
    frames(1);
    EXPECT_EQ(trace, (Trace{"a enter", "b enter", "a exit", "b exit", "c enter"}));
    EXPECT_FALSE(director().isInTransition());
    // Long enough for the abandoned fade to have finished: it must not come back later and add
    // further entries.
    frames(40);
    EXPECT_EQ(trace.size(), 5u);
}

TEST_F(DirectorTest, NothingOfAFrameRunsWhileTheLoopIsStopped) {
    RefPtr<Scene> scene = stageScene();
    int calls = 0;
    scene->scheduleOnce([&](float) { ++calls; }, 0.1f, "later");
    director().performInMainThread([&] { ++calls; });
    director().stopAnimation();
    // A second passes with the loop stopped, yet neither the main-thread queue nor the 0.1 s call
    // is served.
    frames(60);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(director().getTotalFrames(), 0u);
    EXPECT_FALSE(Headless::dump()["loop_running"]);
    director().startAnimation();
    // Six frames are exactly 0.1 s, so the scheduled call counts from the restart and the stopped
    // second is not credited to it. The other call is the queued one.
    frames(6);
    EXPECT_EQ(calls, 2);

    director().end();
    frames(5);
    EXPECT_EQ(director().getTotalFrames(), 6u);
    EXPECT_TRUE(Headless::dump()["ended"]);
}

TEST_F(DirectorTest, WorkFromOtherThreadsRunsOnTheMainThreadInOrder) {
    const auto mainThread = std::this_thread::get_id();
    int done = 0;
    bool allOnMain = true;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                Director::getInstance()->performInMainThread([&] {
                    // The counter needs no lock: the other threads only queue this work, and it
                    // runs on the main thread.
                    ++done;
                    allOnMain = allOnMain && std::this_thread::get_id() == mainThread;
                });
            }
        });
    }
    // Joining first guarantees that all 4 * 50 = 200 pieces of work are queued before the frame
    // runs, so one frame has to drain the whole queue.
    for (auto& thread : threads) {
        thread.join();
    }
    std::vector<int> order;
    director().performInMainThread([&] { order.push_back(1); });
    director().performInMainThread([&] { order.push_back(2); });
    EXPECT_EQ(done, 0);
    frames(1);
    EXPECT_EQ(done, 200);
    EXPECT_TRUE(allOnMain);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(DirectorTest, OneShotCallsCountFromWhenTheirNodeEnters) {
    RefPtr<Scene> scene = stageScene();
    RefPtr<Layer> splash = Layer::create();
    std::vector<std::uint64_t> fired;
    // Scheduled in set-up, before the layer is on the stage (as the splash does).
    splash->scheduleOnce([&](float) { fired.push_back(frame()); }, 1.5f, "gameStart");
    // The added 1000 and 2000 mark which call fired. Both use the same key, so the second takes
    // the place of the first and no number between 1000 and 1999 may show up.
    splash->scheduleOnce([&](float) { fired.push_back(1000 + frame()); }, 0.05f, "yarbad");
    splash->scheduleOnce([&](float) { fired.push_back(2000 + frame()); }, 0.1f, "yarbad"); // replaces
    // These frames pass with the layer off the stage and must not count. It enters after frame 30,
    // so 0.1 s fires at 30 + 6 = 36, noted as 2036, and 1.5 s at 30 + 90 = 120.
    frames(30);
    scene->addChild(splash);
    frames(200);
    EXPECT_EQ(fired, (std::vector<std::uint64_t>{2036, 120}));
    EXPECT_FALSE(splash->isScheduled("gameStart"));

    // Repeating calls carry their left-over time.
    int ticks = 0;
    splash->schedule([&](float) { ++ticks; }, 0.25f, "tick");
    frames(60);
    EXPECT_EQ(ticks, 4);
    splash->unschedule("tick");
    frames(60);
    EXPECT_EQ(ticks, 4);

    // An interval that does not divide the frame: the time past each call counts towards the next,
    // so 0.025 s over frames of 1/60 s still gives 40 calls a second, not one every other frame.
    int fast = 0;
    // The interval is one and a half frames, so calls fall in frames 2, 3, 5, 6 and so on, two in
    // every three. That makes 40 in 60 frames and 400 more in the next 600.
    splash->schedule([&](float) { ++fast; }, 0.025f, "fast");
    frames(60);
    EXPECT_EQ(fast, 40);
    frames(600);
    EXPECT_EQ(fast, 440);
}

// The fixed clock of a headless run moves with the frames: fractions of a second add up across calls.
TEST_F(DirectorTest, TheFixedClockAddsUpStepsThatAreNotWholeSeconds) {
    struct Case {
        double step;
        int steps;
        std::int64_t moved;
    } const cases[] = {
        {1.0 / 60, 59, 0}, {1.0 / 60, 60, 1}, {1.0 / 60, 600, 10}, {0.3, 3, 0},
        {0.3, 4, 1},       {0.7, 10, 7},      {2.5, 3, 7},
    };
    for (const Case& c : cases) {
        // Starting the clock anew drops the fraction left by the previous case, which would
        // otherwise shift the result.
        Clock::useFixed(1900000000);
        for (int i = 0; i < c.steps; ++i) {
            Clock::advance(c.step);
        }
        // Only whole seconds show: three steps of 0.3 give 0.9 and no movement, four give 1.2 and
        // one second. Sixty steps of 1/60 have to count as a full second even if their
        // floating-point sum falls slightly short.
        EXPECT_EQ(Clock::now(), 1900000000 + c.moved) << c.step << " x " << c.steps;
    }
    // The clock is shared by the whole program, so it is handed back to the system for the tests
    // that follow.
    Clock::useSystem();
}

// Pictures of a scene that has left go from the engine's caches at the end of the frame it leaves
// in, once nothing else uses them: at the end of a transition, or at once when replaced without
// one. What is still in use stays, and what is asked for again is read again from its file.
TEST_F(DirectorTest, PicturesNoNodeUsesGoWhenTheirSceneHasLeftAndAreReadAgainWhenAskedFor) {
    TempDir dir;
    auto path = [&](const std::string& name) { return dir.path() + "/" + name; };
    auto writePicture = [&](const std::string& name, int side, std::uint8_t shade) {
        ASSERT_TRUE(Image::createWithPixels(side, side, std::vector<std::uint8_t>(static_cast<std::size_t>(side) * side * 4, shade))
                        ->saveToFile(path(name)));
    };
    writePicture("old.png", 8, 10);
    writePicture("new.png", 4, 20);
    writePicture("held.png", 2, 30);
    writePicture("sheet.png", 16, 40);
    std::ofstream(path("sheet.plist"))
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>frames</key><dict>"
           "<key>part.png</key><dict><key>frame</key><string>{{0,0},{4,4}}</string><key>offset</key>"
           "<string>{0,0}</string></dict></dict><key>metadata</key><dict><key>textureFileName</key>"
           "<string>sheet.png</string></dict></dict></plist>\n";
    TextureCache& textures = TextureCache::getInstance();
    SpriteFrameCache& sheets = SpriteFrameCache::getInstance();

    struct Case {
        const char* name;
        std::function<RefPtr<Scene>(RefPtr<Scene>)> wrap;
    };
    const Case cases[] = {
        {"fade", [](RefPtr<Scene> s) -> RefPtr<Scene> { return TransitionFade::create(0.5f, std::move(s)); }},
        {"no transition", [](RefPtr<Scene> s) { return s; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Director::getInstance()->reset();
        Headless::setUp({});
        sheets.removeSpriteFrames();
        textures.removeAllTextures();
        RefPtr<Texture2D> held = textures.addImage(path("held.png")); // used outside any scene
        {
            RefPtr<Scene> old = Scene::create();
            old->addChild(Sprite::create(path("old.png")));
            old->addChild(Sprite::create(path("held.png")));
            ASSERT_TRUE(sheets.addSpriteFramesWithFile(path("sheet.plist")));
            old->addChild(Sprite::createWithSpriteFrameName("part.png"));
            director().runWithScene(old);
        }
        frames(1);
        RefPtr<Scene> next = Scene::create();
        next->addChild(Sprite::create(path("new.png")));
        director().replaceScene(c.wrap(next));
        next = nullptr;
        ASSERT_EQ(textures.count(), 4u);
        int live = Texture2D::liveCount();
        frames(1); // the scene changes, or the transition starts
        // A fade shows the old scene for its first half: its pictures stay that long and go in the
        // frame it leaves, half way, before the new scene is first drawn.
        int framesWithTheOldScene = 0;
        for (int i = 0; i < 60 && director().isInTransition(); ++i) {
            const auto* fade = dynamic_cast<TransitionScene*>(director().getRunningScene());
            ASSERT_NE(fade, nullptr);
            if (fade->getOutScene()) {
                EXPECT_LT(fade->getProgress(), 0.5f);
                EXPECT_EQ(textures.count(), 4u) << "the old scene is still on the screen";
                live = Texture2D::liveCount();
                ++framesWithTheOldScene;
            } else {
                EXPECT_EQ(textures.count(), 2u) << "the old scene left half way, its pictures stayed";
            }
            frames(1);
        }
        EXPECT_EQ(framesWithTheOldScene, std::string(c.name) == "fade" ? 15 : 0); // of the fade's 30
        ASSERT_FALSE(director().isInTransition());
        EXPECT_FALSE(textures.getTextureForKey(path("old.png")));
        EXPECT_FALSE(textures.getTextureForKey(path("sheet.png")));
        EXPECT_FALSE(sheets.isSheetLoaded(path("sheet.plist")));
        EXPECT_EQ(textures.getTextureForKey(path("held.png")), held);
        EXPECT_TRUE(textures.getTextureForKey(path("new.png")));
        EXPECT_EQ(textures.count(), 2u);
        EXPECT_EQ(textures.bytes(), (2 * 2 + 4 * 4) * 4u);
        EXPECT_EQ(Texture2D::liveCount(), live - 2);

        // A later scene asking for the same files gets them again, read from the files as they are now.
        writePicture("old.png", 8, 99);
        RefPtr<Sprite> back = Sprite::create(path("old.png"));
        ASSERT_TRUE(back && back->getTexture()->surface());
        EXPECT_EQ(static_cast<const std::uint8_t*>(back->getTexture()->surface()->pixels)[0], 99);
        RefPtr<Sprite> part = Sprite::createWithSpriteFrameName("part.png");
        ASSERT_TRUE(part);
        EXPECT_EQ(part->getTexture()->pixelsWide(), 16);
        writePicture("old.png", 8, 10);
    }
    Director::getInstance()->reset();
    sheets.removeSpriteFrames();
    textures.removeAllTextures();
}
