// Input and notifications: touch priority and swallowing, keys, the accelerometer, the view's
// conversion of screen pixels, and broadcast notifications that change their own observers.
#include <gtest/gtest.h>

#include <limits>

#include <string>
#include <vector>

#include "EngineFixture.h"
#include "stage/events/EventListenerAcceleration.h"
#include "stage/events/EventListenerKeyboard.h"
#include "stage/events/EventListenerTouchOneByOne.h"
#include "stage/events/NotificationCenter.h"
#include "stage/render/View.h"
#include "stage/scene/EventDispatcher.h"
#include "stage/scene/Layer.h"

using namespace stage;
using enginetest::EngineTest;

namespace {

// Listeners made by listen() write into one shared log, so the order of its entries is the order
// in which the dispatcher called them. They capture the fixture, which outlives the test body.
class EventsTest : public EngineTest {
protected:
    EventDispatcher& events() { return *Director::getInstance()->getEventDispatcher(); }

    /// A touch listener on `node` that logs "<name>:<phase>" and claims when `claims` says so.
    RefPtr<EventListenerTouchOneByOne> listen(Node* node, const std::string& name, bool claims,
                                              bool swallows) {
        RefPtr<EventListenerTouchOneByOne> l = EventListenerTouchOneByOne::create();
        l->setSwallowTouches(swallows);
        // The entry is written before the answer is given, so a listener that refuses a touch
        // still shows that it was asked. Moves and cancels are not logged.
        l->onTouchBegan = [this, name, claims](Touch*) {
            heard.push_back(name + ":began");
            return claims;
        };
        l->onTouchEnded = [this, name](Touch*) { heard.push_back(name + ":ended"); };
        events().addEventListenerWithSceneGraphPriority(l, node);
        return l;
    }

    void tap() {
        // The log is emptied first, so each expectation after a tap describes that tap alone.
        heard.clear();
        Headless::tap(100, 100);
    }

    std::vector<std::string> heard;
};

using Heard = std::vector<std::string>;

} // namespace

TEST_F(EventsTest, BlockerTakesEveryTouchButWindowsAboveItKeepTheirs) {
    // The game layer's listener claims everything without swallowing; its menu (a child) swallows.
    RefPtr<Scene> scene = stageScene();
    RefPtr<Layer> game = Layer::create();
    scene->addChild(game);
    // Claims without swallowing: the game follows a touch itself but does not keep it from
    // listeners behind. Whether it hears one at all depends on those in front.
    listen(game.get(), "game", true, false);
    RefPtr<Node> menu = Node::create();
    game->addChild(menu, 1012, 1012);
    RefPtr<EventListenerTouchOneByOne> menuListener = listen(menu.get(), "menu", true, true);

    tap();
    // The menu is drawn over its parent, so it is asked first; it claims and swallows, and the
    // game is not asked.
    EXPECT_EQ(heard, (Heard{"menu:began", "menu:ended"}));

    // A menu that does not claim (the finger is off its items) lets the game have the touch.
    menuListener->onTouchBegan = [this](Touch*) {
        heard.push_back("menu:began");
        return false;
    };
    // The menu's listener is still set to swallow, but swallowing takes effect only with a claim.
    // Having refused, it gets no ended call either.
    tap();
    EXPECT_EQ(heard, (Heard{"menu:began", "game:began", "game:ended"}));

    // At 1023 the blocker lies between the menu at 1012 and the window at 1025, so touches the
    // window does not take stop here, before the menu and the game.
    RefPtr<Layer> blocker = Layer::create();
    game->addChild(blocker, 1023, 1023);
    listen(blocker.get(), "blocker", true, true);
    RefPtr<Node> window = Node::create();
    game->addChild(window, 1025, 1025);
    RefPtr<EventListenerTouchOneByOne> windowListener = listen(window.get(), "window", true, true);
    tap();
    EXPECT_EQ(heard, (Heard{"window:began", "window:ended"}));

    // The window's node stays in place, in front; with its listener disabled the touch passes on
    // to the next one down.
    windowListener->setEnabled(false);
    tap();
    EXPECT_EQ(heard, (Heard{"blocker:began", "blocker:ended"}));

    // Removing the blocker (with clean-up) removes its listener.
    game->removeChildByTag(1023);
    tap();
    EXPECT_EQ(heard, (Heard{"menu:began", "game:began", "game:ended"}));
}

TEST_F(EventsTest, HiddenOrOffStageListenersHearNothingAndNonSwallowersShare) {
    RefPtr<Scene> scene = stageScene();
    RefPtr<Node> back = Node::create();
    RefPtr<Node> front = Node::create();
    scene->addChild(back, 1);
    scene->addChild(front, 2);
    listen(back.get(), "back", true, false);
    listen(front.get(), "front", true, false);
    tap();
    // Both claim and neither swallows, so both follow the touch to its end, and the front one is
    // told first in each phase.
    EXPECT_EQ(heard, (Heard{"front:began", "back:began", "front:ended", "back:ended"}));

    front->setVisible(false);
    RefPtr<Node> offStage = Node::create();
    // Claims and swallows on purpose: were this listener asked at all, it could take the touch
    // from back and change the log.
    listen(offStage.get(), "off", true, true);
    tap();
    EXPECT_EQ(heard, (Heard{"back:began", "back:ended"}));

    // A node drawn behind its parent (negative z) is offered touches after it.
    RefPtr<Node> under = Node::create();
    back->addChild(under, -1);
    listen(under.get(), "under", false, false);
    tap();
    // The order is that of drawing reversed: back covers its child at -1 and so comes first. The
    // child refuses, hence no under:ended.
    EXPECT_EQ(heard, (Heard{"back:began", "under:began", "back:ended"}));
}

TEST_F(EventsTest, AHandlerMayRemoveItsNodeAndWindow) {
    RefPtr<Scene> scene = stageScene();
    RefPtr<Node> window = Node::create();
    RefPtr<Node> button = Node::create();
    window->addChild(button);
    scene->addChild(window, 1024, 1024);
    RefPtr<EventListenerTouchOneByOne> l = EventListenerTouchOneByOne::create();
    l->setSwallowTouches(true);
    l->onTouchBegan = [](Touch*) { return true; };
    // A plain pointer, because a RefPtr held by the callback would keep the window alive for as
    // long as the listener, which the test holds to the end.
    Node* w = window.get();
    l->onTouchEnded = [this, w](Touch* touch) {
        // Takes the window off the stage, and with it the button whose listener is running this
        // very callback. The touch is read after that, so the dispatcher must keep it valid until
        // the callback returns.
        w->removeFromParent();
        heard.push_back("closed at " + std::to_string(static_cast<int>(touch->getLocation().x)));
    };
    events().addEventListenerWithSceneGraphPriority(l, button.get());
    // With the test's own references gone, the tree alone holds the window and its button, so the
    // removal in the handler can really destroy them during the dispatch.
    window = nullptr;
    button = nullptr;

    tap();
    EXPECT_EQ(heard, (Heard{"closed at 100"}));
    EXPECT_EQ(scene->getChildByTag(1024), nullptr);
    // The listener object survives through the test's reference, but clean-up of its node has
    // taken it out of the dispatcher, so the second tap is heard by nobody.
    EXPECT_FALSE(l->isRegistered());
    tap();
    EXPECT_EQ(heard, Heard{});
}

TEST_F(EventsTest, OnlyClaimersSeeMovesAndEnds) {
    RefPtr<Scene> scene = stageScene();
    RefPtr<Node> a = Node::create();
    scene->addChild(a);
    RefPtr<EventListenerTouchOneByOne> l = listen(a.get(), "a", true, true);
    std::vector<Vec2> moves;
    l->onTouchMoved = [&](Touch* t) { moves.push_back(t->getLocation()); };
    RefPtr<Node> b = Node::create();
    scene->addChild(b, -1);
    // Lies behind a, which claims and swallows, so b must not appear in the log even once,
    // although it would claim too.
    listen(b.get(), "b", true, true);

    Headless::swipe(0, 0, 30, 60, 0.05);
    EXPECT_EQ(heard, (Heard{"a:began", "a:ended"}));
    // The press at (0, 0) is no move. The way to (30, 60) is covered in three equal moves, the
    // last of them exactly on the end point.
    EXPECT_EQ(moves, (std::vector<Vec2>{{10, 20}, {20, 40}, {30, 60}}));
}

TEST_F(EventsTest, KeysAndReadingsReachEveryRunningListener) {
    RefPtr<Scene> scene = stageScene();
    RefPtr<Node> node = Node::create();
    scene->addChild(node);
    std::vector<int> keys;
    RefPtr<EventListenerKeyboard> keyboard = EventListenerKeyboard::create();
    keyboard->onKeyReleased = [&](int code) { keys.push_back(code); };
    events().addEventListenerWithSceneGraphPriority(keyboard, node.get());
    std::vector<double> xs;
    // Listeners of different kinds can share one node; removing the node further down takes both
    // away, which is why the listener count falls to 0.
    events().addEventListenerWithSceneGraphPriority(
        EventListenerAcceleration::create([&](const Acceleration& a) { xs.push_back(a.x); }), node.get());

    Headless::keyBack();
    Headless::shake();
    EXPECT_TRUE(keys.empty()); // queued until the frame
    Headless::frames(1);
    EXPECT_EQ(keys, std::vector<int>{EventListenerKeyboard::kKeyBack});
    // One shake gives this listener one reading, 1.5 on x, which is beyond the 1 g that a phone at
    // rest stays within.
    EXPECT_EQ(xs, std::vector<double>{1.5});

    node->removeFromParent();
    EXPECT_EQ(events().listenerCount(node.get()), 0u);
    Headless::keyBack();
    Headless::frames(1);
    // Still the one key from before: the second press was delivered to no listener.
    EXPECT_EQ(keys.size(), 1u);
}

// A device's reading (m/s², away from the earth at rest) in the engine's g with gravity negative:
// a phone at rest in any pose never reads above +1 on x or y, which the game's shake test relies on,
// and a real shake does.
TEST(AccelerationTest, DeviceReadingsTurnIntoGWithGravityNegative) {
    struct Case {
        const char* pose;
        double x, y, z;     // as the device reports it
        double ex, ey, ez;  // in the engine
    } const cases[] = {
        {"upright and still", 0.2, 9.9, 0.5, -0.020, -1.010, -0.051},
        {"flat on its back", 0.1, -0.2, 9.8, -0.010, 0.020, -0.999},
        {"on its left edge", 9.7, 0.3, 0.4, -0.989, -0.031, -0.041},
        {"on its right edge", -9.75, 0.3, 0.4, 0.994, -0.031, -0.041},
        {"upside down", 0.0, -9.7, 0.3, 0.0, 0.989, -0.031},
        {"shaken to the left", -19.6, 4.0, 1.0, 1.999, -0.408, -0.102},
    };
    // Each axis is divided by standard gravity, about 9.807, and its sign is turned. Upright, 9.9
    // on y becomes -1.010; shaken to the left, -19.6 on x becomes 1.999, well above what rest can
    // give.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pose);
        // The time, 2.5, is handed through unchanged, unlike the axes. The expected axes are
        // rounded to three places, hence their tolerance of 0.001.
        const Acceleration a = Acceleration::fromDevice(c.x, c.y, c.z, 2.5);
        EXPECT_NEAR(a.x, c.ex, 0.001);
        EXPECT_NEAR(a.y, c.ey, 0.001);
        EXPECT_NEAR(a.z, c.ez, 0.001);
        EXPECT_EQ(a.timestamp, 2.5);
    }
}

TEST_F(EventsTest, ViewCoversTheScreenWithoutBorders) {
    struct Screen {
        Size pixels;
        float scale;
        Size visible;
        Vec2 origin;
    };
    // The larger of the two ratios is the scale, so the design covers the screen and the excess is
    // cut off equally on both sides. For 1080 × 1920 they are 1.406 and 1.875: 1080 / 1.875 = 576
    // points of width remain visible, starting at (768 - 576) / 2 = 96.
    const Screen screens[] = {
        {{768, 1024}, 1.0f, {768, 1024}, {0, 0}},
        {{1080, 1920}, 1.875f, {576, 1024}, {96, 0}},
        {{1536, 2048}, 2.0f, {768, 1024}, {0, 0}},
    };
    for (const Screen& s : screens) {
        SCOPED_TRACE(s.pixels.width);
        View view("test", s.pixels);
        view.setDesignResolutionSize(768, 1024, ResolutionPolicy::NoBorder);
        EXPECT_FLOAT_EQ(view.getScale(), s.scale);
        EXPECT_FLOAT_EQ(view.getVisibleSize().width, s.visible.width);
        EXPECT_FLOAT_EQ(view.getVisibleSize().height, s.visible.height);
        EXPECT_FLOAT_EQ(view.getVisibleOrigin().x, s.origin.x);
        EXPECT_FLOAT_EQ(view.getVisibleOrigin().y, s.origin.y);
        // The top-left pixel is the visible area's top-left corner; the bottom-right its other end.
        const Vec2 topLeft = view.screenToDesign({0, 0});
        EXPECT_FLOAT_EQ(topLeft.x, s.origin.x);
        // Screen pixels count down from the top, design points up from the bottom, so y is turned
        // over. For 1080 × 1920 the first pixel is (96, 1024) and the far corner (672, 0).
        EXPECT_FLOAT_EQ(topLeft.y, s.origin.y + s.visible.height);
        const Vec2 bottomRight = view.screenToDesign({s.pixels.width, s.pixels.height});
        EXPECT_FLOAT_EQ(bottomRight.x, s.origin.x + s.visible.width);
        EXPECT_FLOAT_EQ(bottomRight.y, s.origin.y);
    }
    Headless::setUp({{1080, 1920}, -1});
    EXPECT_FLOAT_EQ(Director::getInstance()->getVisibleOrigin().x, 96);
    // The window size is the whole design area, although only 576 points of its width are visible
    // on this screen.
    EXPECT_EQ(Director::getInstance()->getWinSize(), Size(768, 1024));
}

// The safe rectangle is the visible one less the screen's unsafe edges, turned into design points;
// edges that make no sense (negative, not numbers, larger than the screen) keep at least its middle.
TEST_F(EventsTest, TheSafeRectangleIsTheVisibleOneLessTheUnsafeEdges) {
    struct Case {
        const char* what;
        Size pixels;
        Insets insets;
        Rect safe;
    } const cases[] = {
        {"no insets", {1080, 2340}, {}, {147.69231f, 0, 472.61539f, 1024}},
        {"a notch and a gesture bar", {1080, 2340}, {141, 0, 63, 0}, {147.69231f, 27.569231f, 472.61539f, 934.72821f}},
        {"a cut-out at the side of a turned phone", {2048, 1536}, {0, 96, 0, 48}, {36, 224, 714, 576}},
        {"negative and NaN figures", {768, 1024}, {-5, std::numeric_limits<float>::quiet_NaN(), 0, 0}, {0, 0, 768, 1024}},
        {"edges wider than the screen", {768, 1024}, {0, 5000, 0, 5000}, {384, 0, 0, 1024}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        View view("test", c.pixels);
        view.setDesignResolutionSize(768, 1024, ResolutionPolicy::NoBorder);
        // Insets are in pixels, in the order top, left, bottom, right. On 1080 × 2340 the scale is
        // 2.285, so the 63 at the bottom lifts the rectangle by 27.57 points, and 141 + 63 take
        // 89.27 off its height of 1024.
        view.setSafeAreaInsets(c.insets);
        const Rect safe = view.getSafeRect();
        // Edges of 5000 on both sides leave a width of 0 at x = 384, the middle, rather than a
        // negative width. Negative and NaN edges count as 0.
        EXPECT_NEAR(safe.minX(), c.safe.minX(), 0.01);
        EXPECT_NEAR(safe.minY(), c.safe.minY(), 0.01);
        EXPECT_NEAR(safe.size.width, c.safe.size.width, 0.01);
        EXPECT_NEAR(safe.size.height, c.safe.size.height, 0.01);
        // The insets must not touch the visible rectangle: the safe one is derived from it and
        // kept apart.
        EXPECT_TRUE(view.getVisibleRect() == Rect(view.getVisibleOrigin().x, view.getVisibleOrigin().y,
                                                  view.getVisibleSize().width, view.getVisibleSize().height));
    }
}

// The scenes hear of a new visible or safe rectangle once, at the start of the next frame, however
// many changes came before it; a change that ends where it began, or a new view, is no change.
TEST_F(EventsTest, AChangedVisibleAreaIsPostedOnceAtTheNextFrame) {
    Headless::setUp({{768, 1024}, -1});
    Director* director = Director::getInstance();
    struct Counter : Ref {
        int heard = 0;
        Rect visible;
    } counter;
    // The notice carries no object, so an observer has to ask the director. By then the director
    // must already give the new rectangle, which is why it is read inside the callback.
    NotificationCenter::getInstance()->addObserver(&counter, Director::kVisibleAreaChanged, [&](Ref* object) {
        EXPECT_EQ(object, nullptr);
        ++counter.heard;
        counter.visible = director->getVisibleRect();
    });
    Headless::frames(2);
    EXPECT_EQ(counter.heard, 0) << "nothing changed";

    Headless::resize(1080, 2340);
    Headless::resize(1080, 1920);
    EXPECT_EQ(counter.heard, 0) << "told only at the frame";
    Headless::frames(1);
    EXPECT_EQ(counter.heard, 1);
    // 576 belongs to the second size, 1080 / 1.875. The first would have given about 472.6, so the
    // post describes the state at the frame, not the first change.
    EXPECT_FLOAT_EQ(counter.visible.size.width, 576);
    Headless::frames(3);
    EXPECT_EQ(counter.heard, 1);

    Headless::safeArea(100, 0, 50, 0);
    Headless::frames(1);
    EXPECT_EQ(counter.heard, 2) << "the safe area alone";
    // The same insets again, and a size that leaves and returns before the frame. The comparison
    // is with what was last announced, so the steps between do not count.
    Headless::safeArea(100, 0, 50, 0);
    Headless::resize(1080, 2340);
    Headless::resize(1080, 1920);
    Headless::frames(1);
    EXPECT_EQ(counter.heard, 2) << "back where it was";

    // The new view has another visible area than the old one, and still nothing is posted, since
    // observers are told of changes within a view.
    Headless::setUp({{400, 900}, -1});
    Headless::frames(1);
    EXPECT_EQ(counter.heard, 2) << "a new view";
    // The observer lives on the stack, so it has to be taken off the list before it goes out of
    // scope.
    NotificationCenter::getInstance()->removeAllObservers(&counter);
}

TEST_F(EventsTest, ObserversMayRemoveThemselvesAndOthersDuringAPost) {
    NotificationCenter& center = *NotificationCenter::getInstance();
    RefPtr<Node> a = Node::create();
    RefPtr<Node> b = Node::create();
    RefPtr<Node> c = Node::create();
    Heard calls;
    center.addObserver(a.get(), "levelup", [&](Ref*) {
        calls.push_back("a");
        // Removes the registration whose callback is running. The lines after it still use what
        // the lambda captured, so the centre has to keep a callback alive until it returns.
        center.removeAllObservers(a.get());
        center.removeAllObservers(b.get());
        // Registered during a post, so it waits for the next one. It goes to the end of the list,
        // which is why "b again" comes after "c" in the second post.
        center.addObserver(b.get(), "levelup", [&](Ref*) { calls.push_back("b again"); });
    });
    center.addObserver(b.get(), "levelup", [&](Ref*) { calls.push_back("b"); });
    center.addObserver(c.get(), "levelup", [&](Ref*) { calls.push_back("c"); });
    // A second registration of the same observer for the same name is ignored and the first
    // callback stays, so "c twice" is not heard. Under another name, as on the next line, it
    // counts as a new one.
    center.addObserver(c.get(), "levelup", [&](Ref*) { calls.push_back("c twice"); });
    center.addObserver(c.get(), "bookclose", [&](Ref*) { calls.push_back("c book"); });

    center.postNotification("levelup");
    // b was due right after a but had been removed by then, so a post must check that an observer
    // is still registered before calling it.
    EXPECT_EQ(calls, (Heard{"a", "c"}));
    calls.clear();
    center.postNotification("levelup");
    EXPECT_EQ(calls, (Heard{"c", "b again"}));

    // A destroyed node is no observer any more.
    c = nullptr;
    calls.clear();
    // No one removed c by hand; dropping the last reference to the node ended its registrations
    // under both names, so this post reaches nobody and the next one only b.
    center.postNotification("bookclose");
    center.postNotification("levelup");
    EXPECT_EQ(calls, (Heard{"b again"}));
}
