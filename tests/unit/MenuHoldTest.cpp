// Menus under a finger that is still down: the menu leaves the stage or is hidden while an item is
// held, the finger slides from one item to another, the touch is cancelled. After each the menu
// must take the next tap as a fresh one and fire only the item that was both pressed and lifted on.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "stage/events/EventListenerTouchOneByOne.h"
#include "stage/headless/Headless.h"
#include "stage/render/Texture2D.h"
#include "stage/scene/Director.h"
#include "stage/scene/EventDispatcher.h"
#include "stage/scene/Layer.h"
#include "stage/scene/Scene.h"
#include "stage/scene/Sprite.h"
#include "stage/ui/Menu.h"
#include "stage/ui/MenuItemSprite.h"
#include "stage/ui/MenuItemToggle.h"

namespace {

using namespace stage;
using Phase = EventDispatcher::TouchPhase;

RefPtr<Sprite> box(int w, int h) {
    std::vector<std::uint8_t> px(static_cast<size_t>(w * h * 4), 255);
    return Sprite::createWithTexture(Texture2D::createWithPixels(w, h, px.data()));
}

// Two buttons side by side in a window layer, with a listener beneath that takes what they let through.
class MenuHold : public testing::Test {
public:
    void SetUp() override {
        Headless::reset();
        Headless::setUp({});
        scene = Scene::create();
        Director::getInstance()->runWithScene(scene);
        auto ground = Layer::create();
        scene->addChild(ground);
        below = EventListenerTouchOneByOne::create();
        below->onTouchBegan = [this](Touch*) {
            ++belowTouches;
            return true;
        };
        dispatcher()->addEventListenerWithSceneGraphPriority(below, ground.get());

        window = Layer::create();
        left = MenuItemSprite::create(box(100, 50), box(100, 50), [this](Ref*) { fired.push_back("left"); });
        right = MenuItemSprite::create(box(100, 50), box(100, 50), [this](Ref*) { fired.push_back("right"); });
        left->setPosition(-100, 0); // centres at (200, 300) and (400, 300)
        right->setPosition(100, 0);
        menu = Menu::createWithArray({left, right});
        menu->setPosition(300, 300);
        window->addChild(menu);
        scene->addChild(window);
    }
    void TearDown() override { Headless::reset(); }

    static EventDispatcher* dispatcher() { return Director::getInstance()->getEventDispatcher(); }
    static void touch(Phase phase, float x, float y, int id = 0) { dispatcher()->dispatchTouch(phase, id, {x, y}); }
    static void tap(float x, float y, int id = 0) {
        touch(Phase::Began, x, y, id);
        touch(Phase::Ended, x, y, id);
    }

    RefPtr<Scene> scene;
    RefPtr<Layer> window;
    RefPtr<EventListenerTouchOneByOne> below;
    RefPtr<MenuItemSprite> left, right;
    RefPtr<Menu> menu;
    std::vector<std::string> fired;
    int belowTouches = 0;
};

TEST_F(MenuHold, AMenuThatLeavesWhileAnItemIsHeldTakesTheNextTapWhenItIsBack) {
    struct Case {
        const char* name;
        std::function<void(MenuHold&)> leave, comeBack;
    };
    const Case cases[] = {
        {"its window taken off the stage and put back",
         [](MenuHold& t) { t.window->removeFromParentAndCleanup(false); },
         [](MenuHold& t) { t.scene->addChild(t.window); }},
        {"the menu itself taken out of its window and put back",
         [](MenuHold& t) { t.menu->removeFromParentAndCleanup(false); },
         [](MenuHold& t) { t.window->addChild(t.menu); }},
        {"its window hidden and shown",
         [](MenuHold& t) { t.window->setVisible(false); },
         [](MenuHold& t) { t.window->setVisible(true); }},
        {"the touch cancelled by the system", [](MenuHold&) { dispatcher()->cancelAllTouches(); },
         [](MenuHold&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool liftedWhileAway : {true, false}) {
            SCOPED_TRACE(liftedWhileAway ? "lifted while away" : "lifted once it is back");
            fired.clear();
            touch(Phase::Began, 200, 300);
            ASSERT_TRUE(left->isSelected());
            c.leave(*this);
            if (liftedWhileAway) {
                touch(Phase::Ended, 200, 300); // over the place where the button was
                EXPECT_TRUE(fired.empty()) << "a button that is not on the screen never fires";
            }
            c.comeBack(*this);
            if (!liftedWhileAway) {
                touch(Phase::Ended, 200, 300);
                // A menu that was off the stage ended the press when it left; a hidden one cannot
                // know, and takes the lift on its own button as the tap it is.
            }
            EXPECT_FALSE(left->isSelected()) << "no button is left looking pressed";
            fired.clear();
            tap(200, 300);
            tap(400, 300);
            EXPECT_EQ(fired, (std::vector<std::string>{"left", "right"})) << "the menu takes taps again";
            EXPECT_EQ(belowTouches, 0);
        }
    }
}

TEST_F(MenuHold, AMenuTakenOffTheStageUnderTheFingerShowsNoPressedButtonAndForgetsThePress) {
    for (const bool cleanup : {false, true}) {
        SCOPED_TRACE(cleanup ? "cleaned up" : "kept");
        fired.clear();
        belowTouches = 0;
        touch(Phase::Began, 200, 300);
        window->removeFromParentAndCleanup(cleanup);
        EXPECT_FALSE(left->isSelected());
        EXPECT_FALSE(left->getSelectedImage()->isVisible());
        EXPECT_TRUE(left->getNormalImage()->isVisible());
        scene->addChild(window);
        touch(Phase::Ended, 200, 300);
        EXPECT_TRUE(fired.empty()) << "the press ended when the menu left";
        tap(200, 300);
        // Cleaned up, the menu has lost its listener and hears nothing more; kept, it works again.
        EXPECT_EQ(fired.size(), cleanup ? 0u : 1u);
        EXPECT_EQ(belowTouches, cleanup ? 1 : 0);
        window->removeFromParentAndCleanup(false);
        scene->addChild(window);
    }
}

TEST_F(MenuHold, APressLiftedOnAnotherItemFiresNeither) {
    touch(Phase::Began, 200, 300);
    touch(Phase::Moved, 400, 300);
    EXPECT_FALSE(left->isSelected()) << "off the item it went down on";
    EXPECT_FALSE(right->isSelected()) << "no other item takes over the press";
    EXPECT_FALSE(right->getSelectedImage()->isVisible());
    touch(Phase::Ended, 400, 300);
    EXPECT_TRUE(fired.empty());
    EXPECT_FALSE(left->isSelected());
    EXPECT_FALSE(right->isSelected());

    // Slid over the other item and back before lifting: the first one fires, and only it.
    touch(Phase::Began, 200, 300);
    touch(Phase::Moved, 400, 300);
    touch(Phase::Moved, 205, 300);
    EXPECT_TRUE(left->isSelected());
    EXPECT_TRUE(left->getSelectedImage()->isVisible());
    EXPECT_FALSE(left->getNormalImage()->isVisible());
    touch(Phase::Ended, 205, 300);
    EXPECT_EQ(fired, (std::vector<std::string>{"left"}));
    EXPECT_EQ(belowTouches, 0) << "both presses were the menu's";
}

TEST_F(MenuHold, ASecondFingerOnAMenuThatIsHeldIsNotTheMenus) {
    touch(Phase::Began, 200, 300, 0);
    touch(Phase::Began, 400, 300, 1); // the other button, while the first is still held
    EXPECT_FALSE(right->isSelected());
    EXPECT_EQ(belowTouches, 1) << "the second finger goes on to what lies beneath";
    touch(Phase::Ended, 400, 300, 1);
    touch(Phase::Ended, 200, 300, 0);
    EXPECT_EQ(fired, (std::vector<std::string>{"left"}));
    // A finger that goes down again without having been lifted (a lost "up") ends the old press.
    touch(Phase::Began, 200, 300, 0);
    touch(Phase::Began, 400, 300, 0);
    EXPECT_FALSE(left->isSelected());
    EXPECT_TRUE(right->isSelected());
    touch(Phase::Ended, 400, 300, 0);
    EXPECT_EQ(fired, (std::vector<std::string>{"left", "right"}));
}

TEST_F(MenuHold, AnItemDisabledOrHiddenWhileHeldDoesNotFire) {
    touch(Phase::Began, 200, 300);
    left->setEnabled(false);
    touch(Phase::Ended, 200, 300);
    left->activate(); // and asked directly
    EXPECT_TRUE(fired.empty());
    left->setEnabled(true);

    // Hidden under the finger, the button stops looking pressed at the finger's next move.
    touch(Phase::Began, 200, 300);
    window->setVisible(false);
    touch(Phase::Moved, 201, 300);
    EXPECT_FALSE(left->isSelected());
    window->setVisible(true);
    touch(Phase::Moved, 202, 300);
    EXPECT_TRUE(left->isSelected()) << "shown again under the finger";
    touch(Phase::Ended, 202, 300);
    EXPECT_EQ(fired, (std::vector<std::string>{"left"}));
    fired.clear();
    left->setEnabled(true);
    tap(200, 300);
    EXPECT_EQ(fired, (std::vector<std::string>{"left"}));
}

TEST_F(MenuHold, ATogglesPressedLookFollowsTheFingerAndATapMovesItOnOnce) {
    auto off = box(100, 50), on = box(100, 50);
    int calls = 0;
    auto toggle = MenuItemToggle::create({MenuItemSprite::create(off, box(100, 50), nullptr),
                                          MenuItemSprite::create(on, box(100, 50), nullptr)},
                                         [&](Ref*) { ++calls; });
    auto own = Menu::create(toggle);
    ASSERT_TRUE(own);
    own->setPosition(300, 600);
    scene->addChild(own);
    touch(Phase::Began, 300, 600);
    EXPECT_TRUE(toggle->getSelectedItem()->isSelected());
    touch(Phase::Moved, 600, 900);
    EXPECT_FALSE(toggle->getSelectedItem()->isSelected());
    touch(Phase::Ended, 600, 900);
    EXPECT_EQ(toggle->getSelectedIndex(), 0u);
    tap(300, 600);
    EXPECT_EQ(toggle->getSelectedIndex(), 1u);
    tap(300, 600);
    EXPECT_EQ(toggle->getSelectedIndex(), 0u) << "round again";
    EXPECT_EQ(calls, 2);
}

} // namespace
