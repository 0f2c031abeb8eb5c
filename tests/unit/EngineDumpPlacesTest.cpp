// The dump's word on where each node is: its box on the screen, whether it is shown, and whether
// a touch at its middle would reach it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "EngineFixture.h"
#include "stage/events/EventListenerTouchOneByOne.h"
#include "stage/scene/EventDispatcher.h"
#include "stage/scene/Layer.h"
#include "stage/scene/Sprite.h"
#include "stage/scene/TransitionFade.h"
#include "stage/ui/Menu.h"
#include "stage/ui/MenuItemSprite.h"

using namespace stage;
using enginetest::EngineTest;
using enginetest::RecordingRenderer;

namespace {

RefPtr<Sprite> block(float w, float h) {
    auto s = Sprite::create();
    s->setTextureRect({0, 0, w, h});
    return s;
}

RefPtr<EventListenerTouchOneByOne> listen(Node* node, bool swallow) {
    auto l = EventListenerTouchOneByOne::create();
    l->setSwallowTouches(swallow);
    l->onTouchBegan = [](Touch*) { return true; };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(l, node);
    return l;
}

// The node of the dump whose name is `name`.
nlohmann::json named(const nlohmann::json& tree, const std::string& name) {
    if (tree.value("name", "") == name) {
        return tree;
    }
    for (const auto& child : tree["children"]) {
        nlohmann::json found = named(child, name);
        if (!found.is_null()) {
            return found;
        }
    }
    return nullptr;
}

} // namespace

class DumpPlaces : public EngineTest {};

// The box the dump gives is the one the quad is drawn in, through a parent that is moved, scaled,
// turned and placed by its corner (a page that ignores its anchor), and a child anchored in its middle.
TEST_F(DumpPlaces, TheWorldBoxIsWhereTheNodeIsDrawn) {
    auto scene = stageScene();
    auto page = Node::create();
    page->setContentSize({300, 200});
    page->setAnchorPoint({0.5f, 0.5f});
    page->setIgnoreAnchorPointForPosition(true);
    page->setPosition(100, 300);
    page->setScale(1.5f);
    page->setRotation(90);
    auto picture = block(40, 20);
    picture->setName("picture");
    picture->setAnchorPoint({0.5f, 0.5f});
    picture->setPosition(60, 30);
    picture->setScaleX(2);
    page->addChild(picture);
    scene->addChild(page);

    RecordingRenderer renderer;
    Director::getInstance()->setRenderer(&renderer);
    frames(1);
    Director::getInstance()->setRenderer(nullptr);
    ASSERT_EQ(renderer.draws.size(), 1u);
    float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
    for (const Vertex& v : renderer.draws[0].vertices) {
        minX = std::min(minX, v.position.x);
        maxX = std::max(maxX, v.position.x);
        minY = std::min(minY, v.position.y);
        maxY = std::max(maxY, v.position.y);
    }
    const nlohmann::json world = named(scene->dump(), "picture")["world"];
    EXPECT_NEAR(world[0].get<float>(), minX, 0.01f);
    EXPECT_NEAR(world[1].get<float>(), minY, 0.01f);
    EXPECT_NEAR(world[2].get<float>(), maxX - minX, 0.01f);
    EXPECT_NEAR(world[3].get<float>(), maxY - minY, 0.01f);
    // A node's own dump measures it the same way as the dump of the whole scene.
    EXPECT_EQ(picture->dump()["world"], world);
}

namespace {
// The top right corner of the screen, in the stage's coordinates.
Vec2 edge() {
    const Vec2 origin = Director::getInstance()->getVisibleOrigin();
    const Size visible = Director::getInstance()->getVisibleSize();
    return {origin.x + visible.width, origin.y + visible.height};
}
} // namespace

// What a finger at a node's middle would do, case by case: each case builds a meadow-like stage
// (a layer that listens, a button in a menu, a target sprite) and changes one thing.
TEST_F(DumpPlaces, TouchableSaysWhetherATouchThereReachesTheNode) {
    struct Case {
        const char* what;
        std::function<void(Layer& layer, Sprite& target, Menu& menu, MenuItemSprite& button)> change;
        bool targetTouchable;
        bool targetVisible;
        bool buttonTouchable;
    };
    const Case cases[] = {
        {"as built", [](Layer&, Sprite&, Menu&, MenuItemSprite&) {}, true, true, true},
        {"hidden", [](Layer&, Sprite& t, Menu&, MenuItemSprite&) { t.setVisible(false); }, false, false, true},
        {"its layer hidden", [](Layer& l, Sprite&, Menu&, MenuItemSprite&) { l.setVisible(false); }, false, false,
         false},
        {"squeezed flat", [](Layer&, Sprite& t, Menu&, MenuItemSprite&) { t.setScale(0); }, false, true, true},
        {"off the screen", [](Layer&, Sprite& t, Menu&, MenuItemSprite&) { t.setPosition(-400, 100); }, false,
         true, true},
        // The screen's edges, each side: only the middle counts, and the edge itself is on it.
        {"its middle just inside the right edge", [](Layer&, Sprite& t, Menu&, MenuItemSprite&) { t.setPosition(edge().x - 1, 300); },
         true, true, true},
        {"its middle just past the right edge", [](Layer&, Sprite& t, Menu&, MenuItemSprite&) { t.setPosition(edge().x + 1, 300); },
         false, true, true},
        {"its middle just inside the top edge", [](Layer&, Sprite& t, Menu&, MenuItemSprite&) { t.setPosition(200, edge().y - 1); },
         true, true, true},
        {"its middle just past the top", [](Layer&, Sprite& t, Menu&, MenuItemSprite&) { t.setPosition(200, edge().y + 1); },
         false, true, true},
        {"its middle just below the bottom",
         [](Layer&, Sprite& t, Menu&, MenuItemSprite&) {
             t.setPosition(200, Director::getInstance()->getVisibleOrigin().y - 1);
         },
         false, true, true},
        // A layer wider than the screen (pages side by side) takes touches beyond its edge, but no
        // finger reaches there.
        {"off the screen on a layer wider than it",
         [](Layer& l, Sprite& t, Menu&, MenuItemSprite&) {
             l.setContentSize({edge().x * 3, edge().y * 3});
             t.setPosition(edge().x + 100, edge().y + 100);
         },
         false, true, true},
        {"its listener off",
         [](Layer& l, Sprite&, Menu&, MenuItemSprite&) {
             Director::getInstance()->getEventDispatcher()->removeEventListenersForTarget(&l);
         },
         false, true, true},
        {"a blocker in front",
         [](Layer& l, Sprite&, Menu&, MenuItemSprite&) {
             auto blocker = Layer::create();
             listen(blocker.get(), true);
             l.addChild(blocker, 50);
         },
         false, true, false},
        {"a listener in front that lets touches through",
         [](Layer& l, Sprite&, Menu&, MenuItemSprite&) {
             auto glass = Layer::create();
             listen(glass.get(), false);
             l.addChild(glass, 50);
         },
         true, true, true},
        {"the button disabled", [](Layer&, Sprite&, Menu&, MenuItemSprite& b) { b.setEnabled(false); }, true, true,
         false},
        {"the menu disabled", [](Layer&, Sprite&, Menu& m, MenuItemSprite&) { m.setEnabled(false); }, true, true,
         false},
        {"the button over the target",
         [](Layer&, Sprite& t, Menu&, MenuItemSprite& b) { t.setPosition(b.getPosition()); }, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Headless::reset();
        Headless::setUp({});
        auto scene = stageScene();
        auto layer = Layer::create();
        listen(layer.get(), true);
        auto target = block(80, 80);
        target->setName("target");
        target->setPosition(200, 300);
        layer->addChild(target);
        auto button = MenuItemSprite::create(block(100, 50), block(100, 50), [](Ref*) {});
        button->setName("button");
        button->setPosition(600, 150);
        auto menu = Menu::create(button);
        menu->setPosition(0, 0);
        layer->addChild(menu, 10);
        scene->addChild(layer);
        frames(1);
        c.change(*layer, *target, *menu, *button);

        const nlohmann::json tree = scene->dump();
        EXPECT_EQ(named(tree, "target")["touchable"], c.targetTouchable);
        EXPECT_EQ(named(tree, "target")["visible"], c.targetVisible);
        EXPECT_EQ(named(tree, "button")["touchable"], c.buttonTouchable);
    }
}

// While the stage changes nothing takes a touch, and the dump says so.
TEST_F(DumpPlaces, NothingIsTouchableDuringATransition) {
    auto scene = stageScene();
    auto layer = Layer::create();
    listen(layer.get(), true);
    scene->addChild(layer);
    frames(1);
    ASSERT_TRUE(scene->dump()["children"][0]["touchable"].get<bool>());
    auto next = Scene::create();
    auto nextLayer = Layer::create();
    listen(nextLayer.get(), true);
    next->addChild(nextLayer);
    Director::getInstance()->replaceScene(TransitionFade::create(1.0f, next));
    frames(2);
    ASSERT_TRUE(Director::getInstance()->isInTransition());
    EXPECT_FALSE(next->dump()["children"][0]["touchable"].get<bool>());
    frames(70);
    EXPECT_TRUE(next->dump()["children"][0]["touchable"].get<bool>());
}
