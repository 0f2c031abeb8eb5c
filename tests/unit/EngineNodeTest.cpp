// The scene graph: order, transforms, opacity, life on the stage, sprites and the node dump.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "EngineFixture.h"
#include "stage/actions/ActionInstant.h"
#include "stage/actions/ActionInterval.h"
#include "stage/scene/Layer.h"
#include "stage/scene/LayerColor.h"
#include "stage/scene/Sprite.h"

using namespace stage;
using enginetest::EngineTest;
using enginetest::RecordingRenderer;

namespace {

// Builds small trees by hand and checks them either by asking the nodes or by looking at what they
// draw. Tests that need a running tree start one with stageScene() and move time with frames().
// For drawing, the director is given a RecordingRenderer, whose list is emptied as each frame
// begins and so holds one frame; sprite geometry is read straight from quad(). Tracked counts
// deaths in static members that outlive each test, so a test that reads them has to zero them
// first.
class NodeTest : public EngineTest {};

// Counts its own destruction and whether it happened inside a frame.
class Tracked : public Node {
public:
    static RefPtr<Tracked> create() { return createNode<Tracked>(); }
    ~Tracked() override {
        ++destroyed;
        destroyedInFrame = destroyedInFrame || Director::getInstance()->isInFrame();
    }
    void onEnter() override {
        Node::onEnter();
        ++entered;
    }
    void onExit() override {
        ++exited;
        Node::onExit();
    }
    int entered = 0, exited = 0;
    static inline int destroyed = 0;
    static inline bool destroyedInFrame = false;
};

std::vector<int> tagsOf(const Node& parent) {
    std::vector<int> tags;
    for (const auto& child : parent.getChildren()) {
        tags.push_back(child->getTag());
    }
    return tags;
}

RefPtr<Texture2D> texture(int w, int h) {
    const std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w * h * 4), 255);
    return Texture2D::createWithPixels(w, h, pixels.data());
}

} // namespace

TEST_F(NodeTest, ChildrenStayInZOrderWithInsertionOrderForTies) {
    RefPtr<Node> parent = Node::create();
    parent->addChild(Node::create(), 5, 1);
    parent->addChild(Node::create(), 1000, 2);
    parent->addChild(Node::create(), 5, 3);
    parent->addChild(Node::create(), -1, 4);
    parent->addChild(Node::create(), 5, 5);
    // Tag 4 has z -1, tags 1, 3 and 5 share z 5 in the order they were added, and tag 2 has z
    // 1000.
    EXPECT_EQ(tagsOf(*parent), (std::vector<int>{4, 1, 3, 5, 2}));

    // A food that lands lower is redrawn in front of its equals.
    parent->getChildByTag(1)->setLocalZOrder(5);
    // Tag 1 was given the z it already had and keeps its place, while tag 3 goes from 5 to 7, past
    // tag 5 but still below tag 2.
    parent->getChildByTag(3)->setLocalZOrder(7);
    EXPECT_EQ(tagsOf(*parent), (std::vector<int>{4, 1, 5, 3, 2}));

    parent->removeChildByTag(5);
    parent->removeChildByTag(99); // logged, nothing else
    EXPECT_EQ(tagsOf(*parent), (std::vector<int>{4, 1, 3, 2}));
    EXPECT_TRUE(Log::contains("no child with tag 99"));

    // A child with a parent is refused rather than shared.
    RefPtr<Node> other = Node::create();
    other->addChild(parent->getChildByTag(1), 0, 9);
    EXPECT_EQ(other->getChildrenCount(), 0u);
}

TEST_F(NodeTest, TransformsComposeThroughParents) {
    RefPtr<Node> parent = Node::create();
    parent->setContentSize({100, 50});
    parent->setAnchorPoint({0, 0});
    parent->setPosition(200, 300);
    parent->setScale(2);
    RefPtr<Node> child = Node::create();
    child->setContentSize({10, 20});
    child->setAnchorPoint({0.5f, 0});
    child->setPosition(10, 10);
    child->setRotation(90); // clockwise: the child's up points right
    parent->addChild(child);

    // The child's top-centre point: 20 up in its space, turned to +x, doubled by the parent.
    const Vec2 top = child->convertToWorldSpace({5, 20});
    // The anchor is (5, 0), so (5, 20) lies 20 above it. The clockwise quarter turn makes that
    // (20, 0), the child's position (30, 10), and the parent doubles and shifts it to (260, 320).
    // The parent's anchor at its corner keeps its own size out of the sum.
    EXPECT_NEAR(top.x, 200 + 2 * (10 + 20), 1e-3);
    EXPECT_NEAR(top.y, 300 + 2 * 10, 1e-3);
    const Vec2 back = child->convertToNodeSpace(top);
    EXPECT_NEAR(back.x, 5, 1e-3);
    EXPECT_NEAR(back.y, 20, 1e-3);

    // The box is in the parent's space, before the parent's scale: the turned child is 20 wide
    // from x = 10, and 10 high, centred on y = 10.
    const Rect box = child->getBoundingBox();
    EXPECT_NEAR(box.minX(), 10, 1e-3);
    EXPECT_NEAR(box.maxX(), 30, 1e-3);
    EXPECT_NEAR(box.minY(), 5, 1e-3);
    EXPECT_NEAR(box.maxY(), 15, 1e-3);

    // Layers are placed by their corner but scale about their centre.
    RefPtr<Layer> layer = Layer::create();
    layer->setScale(0.5f);
    EXPECT_EQ(layer->getContentSize(), Size(768, 1024));
    // Scaling by 0.5 about the centre (384, 512) brings the corner halfway in, to (192, 256). The
    // content size stays unscaled.
    const Vec2 corner = layer->convertToWorldSpace({0, 0});
    EXPECT_NEAR(corner.x, 192, 1e-3);
    EXPECT_NEAR(corner.y, 256, 1e-3);
}

TEST_F(NodeTest, OpacityCascadesAndColourDoesNot) {
    RefPtr<Scene> scene = stageScene();
    RefPtr<Node> window = Node::create();
    window->setOpacity(128);
    window->setColor(Color3B::gray());
    RefPtr<Sprite> child = Sprite::create();
    child->setTextureRect({0, 0, 10, 10});
    child->setOpacity(128);
    window->addChild(child);
    scene->addChild(window);
    // Opacities multiply on a scale of 255: 128 × 128 / 255 = 64.25, kept as 64.
    EXPECT_EQ(child->getDisplayedOpacity(), 64);

    RecordingRenderer renderer;
    Director::getInstance()->setRenderer(&renderer);
    Director::getInstance()->drawScene();
    ASSERT_EQ(renderer.draws.size(), 1u);
    // The window is a plain node and draws nothing, so the one draw is the child's. Its alpha
    // carries both opacities while its colour stays white in spite of the gray window.
    EXPECT_EQ(renderer.draws[0].vertices[0].color, Color4B(255, 255, 255, 64));
}

TEST_F(NodeTest, EnterExitAndCleanupReachTheWholeSubtree) {
    RefPtr<Scene> scene = stageScene();
    RefPtr<Tracked> window = Tracked::create();
    RefPtr<Tracked> button = Tracked::create();
    window->addChild(button);
    EXPECT_FALSE(button->isRunning());
    scene->addChild(window);
    EXPECT_TRUE(button->isRunning());
    EXPECT_EQ(button->entered, 1);

    int calls = 0;
    button->runAction(
        RepeatForever::create(Sequence::create(DelayTime::create(0.1f), CallFunc::create([&] { ++calls; }))));
    button->scheduleOnce([&](float) { ++calls; }, 0.05f, "once");
    button->scheduleUpdate();
    // Removal drops the button's actions and timers rather than pausing them. Had they only been
    // paused, the second addChild would wake them, and 30 frames, half a second, are ample for the
    // 0.05 s and 0.1 s delays to raise calls.
    window->removeFromParent();
    EXPECT_FALSE(button->isRunning());
    EXPECT_EQ(button->exited, 1);
    EXPECT_EQ(button->getNumberOfRunningActions(), 0);
    EXPECT_FALSE(button->isScheduled("once"));
    scene->addChild(window);
    frames(30);
    EXPECT_EQ(calls, 0);
}

TEST_F(NodeTest, ANodeMayRemoveItselfAndItsWindowFromItsOwnCallBack) {
    RefPtr<Scene> scene = stageScene();
    Tracked::destroyed = 0;
    Tracked::destroyedInFrame = false;
    bool ranToTheEnd = false;
    {
        RefPtr<Tracked> window = Tracked::create();
        RefPtr<Tracked> button = Tracked::create();
        window->addChild(button, 0, 7);
        scene->addChild(window, 1025, 1025);
        // Raw pointers, because the callback sits in an action of the button: owning pointers
        // there would themselves keep the nodes alive. Once this block ends, the scene alone holds
        // the window.
        Tracked* b = button.get();
        Tracked* w = window.get();
        button->runAction(Sequence::create(DelayTime::create(0.1f), CallFunc::create([b, w, &ranToTheEnd] {
                                               // The button takes itself away while its own action
                                               // is running, then its window too. The callback
                                               // still reads both, so they may be destroyed only
                                               // after the frame, which destroyedInFrame checks.
                                               b->removeFromParent();
                                               w->removeFromParent();
                                               // Both still usable until the frame ends.
                                               ranToTheEnd = b->getTag() == 7 && w->getChildrenCount() == 0;
                                           }),
                                           MoveBy::create(1, {10, 0})));
    }
    frames(6);
    EXPECT_TRUE(ranToTheEnd);
    EXPECT_EQ(scene->getChildByTag(1025), nullptr);
    EXPECT_EQ(Tracked::destroyed, 2);
    EXPECT_FALSE(Tracked::destroyedInFrame);
    // Runs through the second that the MoveBy would have taken: the rest of the sequence must not
    // touch the destroyed button.
    frames(60);
}

TEST_F(NodeTest, DumpNamesTypeClassAndState) {
    RefPtr<Scene> scene = stageScene();
    RefPtr<Tracked> node = Tracked::create();
    node->setPosition(10, 20);
    node->setFlippedX(true);
    RefPtr<Sprite> sprite = Sprite::createWithSpriteFrame([] {
        RefPtr<SpriteFrame> f = SpriteFrame::createWithTexture(texture(8, 4));
        f->setName("usagi_1_t_0.png");
        return f;
    }());
    node->addChild(sprite, 3, 1000);
    scene->addChild(node);
    node->runAction(DelayTime::create(5));

    const nlohmann::json tree = scene->dump();
    EXPECT_EQ(tree["type"], "Scene");
    const nlohmann::json& n = tree["children"][0];
    EXPECT_EQ(n["type"], "Node");
    EXPECT_EQ(n["class"], "(anonymous namespace)::Tracked");
    EXPECT_EQ(n["x"], 10.0);
    EXPECT_EQ(n["flip_x"], true);
    EXPECT_EQ(n["actions"], 1);
    // The key has to be there with a null value, since reading a missing key from a const nlohmann
    // object is undefined.
    EXPECT_TRUE(n["text"].is_null());
    const nlohmann::json& s = n["children"][0];
    EXPECT_EQ(s["class"], "Sprite");
    EXPECT_EQ(s["frame"], "usagi_1_t_0.png");
    EXPECT_EQ(s["tag"], 1000);
    EXPECT_EQ(s["z"], 3);
    EXPECT_EQ(s["size"], nlohmann::json::array({8.0, 4.0}));
}

TEST_F(NodeTest, SpriteQuadsCarryFrameRotationFlipAndTint) {
    RefPtr<Texture2D> sheet = texture(100, 50);
    // A 20 × 10 picture stored turned clockwise: 10 × 20 in the sheet at (40, 5).
    RefPtr<Sprite> sprite = Sprite::createWithSpriteFrame(SpriteFrame::create(sheet, {40, 5, 10, 20}, true));
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->getContentSize(), Size(20, 10));
    sprite->setAnchorPoint({0, 0});
    sprite->setColor({255, 0, 0});
    Vertex q[4];
    sprite->quad(sprite->nodeToParentTransform(), 200, q);
    // Order: top-left, bottom-left, top-right, bottom-right of the picture.
    EXPECT_EQ(q[0].position, Vec2(0, 10));
    EXPECT_EQ(q[3].position, Vec2(20, 0));
    // Texture coordinates are shares of the 100 × 50 sheet, with v growing downwards: x 40 and 50
    // give 0.4 and 0.5, y 5 and 25 give 0.1 and 0.5.
    EXPECT_EQ(q[0].uv, Vec2(0.5f, 0.1f)); // picture's top-left: the rect's top-right
    EXPECT_EQ(q[1].uv, Vec2(0.4f, 0.1f)); // bottom-left: the rect's top-left
    EXPECT_EQ(q[2].uv, Vec2(0.5f, 0.5f)); // top-right: the rect's bottom-right
    EXPECT_EQ(q[0].color, Color4B(255, 0, 0, 200));

    sprite->setFlippedX(true);
    sprite->quad(sprite->nodeToParentTransform(), 255, q);
    EXPECT_EQ(q[0].uv, Vec2(0.5f, 0.5f));

    // Re-initialising with a frame resets the mirroring and anchor, keeps the place.
    Sprite::setFrameLookup([sheet](const std::string& name) -> RefPtr<SpriteFrame> {
        return name == "b.png" ? SpriteFrame::create(sheet, {0, 0, 30, 40}) : nullptr;
    });
    sprite->setPosition(5, 6);
    // A failed lookup must leave the sprite as it was, which the flip still being on shows; the
    // reset comes only with a frame that is found.
    EXPECT_FALSE(sprite->initWithSpriteFrameName("missing.png"));
    EXPECT_TRUE(sprite->isFlippedX());
    EXPECT_TRUE(sprite->initWithSpriteFrameName("b.png"));
    EXPECT_FALSE(sprite->isFlippedX());
    EXPECT_EQ(sprite->getAnchorPoint(), Vec2(0.5f, 0.5f));
    EXPECT_EQ(sprite->getPosition(), Vec2(5, 6));
    EXPECT_EQ(sprite->getContentSize(), Size(30, 40));
    EXPECT_EQ(Sprite::createWithSpriteFrameName("missing.png"), nullptr);
    // The lookup is static and its closure holds the sheet: clearing it lets go of the texture and
    // keeps later tests from finding b.png.
    Sprite::setFrameLookup(nullptr);
}

// A trimmed frame sits off the centre of its original box; mirrored, the picture and its offset
// mirror about the box's centre, so a walking food turned round stays where it was.
TEST_F(NodeTest, AFlippedTrimmedFrameMirrorsItsOffsetToo) {
    RefPtr<Texture2D> sheet = texture(100, 50);
    for (const bool rotated : {false, true}) {
        // A 20 × 10 picture, 5 right of and 2 above the centre of its 40 × 30 box.
        const Rect rect = rotated ? Rect(40, 5, 10, 20) : Rect(0, 0, 20, 10);
        // A turned frame gives its rect as stored in the sheet but its offset and box upright, so
        // both passes expect the same corners.
        RefPtr<Sprite> sprite =
            Sprite::createWithSpriteFrame(SpriteFrame::create(sheet, rect, rotated, {5, 2}, {40, 30}));
        ASSERT_TRUE(sprite);
        EXPECT_EQ(sprite->getContentSize(), Size(40, 30));
        sprite->setAnchorPoint({0, 0});
        Vertex plain[4], flipped[4];
        sprite->quad(sprite->nodeToParentTransform(), 255, plain);
        sprite->setFlippedX(true);
        sprite->quad(sprite->nodeToParentTransform(), 255, flipped);
        // The box's centre is (20, 15), so the picture's is (25, 17) and it spans x 15 to 35, y 12
        // to 22. Mirrored, the offset 5 becomes -5: centre (15, 17), x 5 to 25, y unchanged.
        EXPECT_EQ(plain[1].position, Vec2(15, 12)) << rotated;
        EXPECT_EQ(plain[2].position, Vec2(35, 22)) << rotated;
        EXPECT_EQ(flipped[1].position, Vec2(5, 12)) << rotated;
        EXPECT_EQ(flipped[2].position, Vec2(25, 22)) << rotated;
        // The left edge now shows what was the right one.
        EXPECT_EQ(flipped[0].uv, plain[2].uv) << rotated;
        EXPECT_EQ(flipped[1].uv, plain[3].uv) << rotated;
    }
}

TEST_F(NodeTest, PlainSpritesAndColourLayersDrawUntexturedQuads) {
    RefPtr<Scene> scene = stageScene();
    RefPtr<Sprite> dim = Sprite::create();
    dim->setTextureRect({0, 0, 768, 1024});
    dim->setColor(Color3B::gray());
    dim->setOpacity(192);
    dim->setBlendFunc(BlendFunc::multiply());
    dim->setPosition(384, 512);
    scene->addChild(dim, 1015, 1015);
    // Wholly transparent, yet still drawn. At z 1 it comes before the overlay at z 1015, although
    // added later, so the overlay is draws[1].
    scene->addChild(LayerColor::create({0, 0, 0, 0}), 1);
    RefPtr<Sprite> empty = Sprite::create();
    scene->addChild(empty, 2);

    RecordingRenderer renderer;
    Director::getInstance()->setRenderer(&renderer);
    frames(1);
    ASSERT_EQ(renderer.draws.size(), 2u); // the empty sprite draws nothing
    const auto& overlay = renderer.draws[1];
    EXPECT_EQ(overlay.texture, nullptr);
    EXPECT_EQ(overlay.blend, BlendFunc::multiply());
    EXPECT_EQ(overlay.vertices[0].position, Vec2(0, 1024));
    EXPECT_EQ(overlay.vertices[3].position, Vec2(768, 0));
    EXPECT_EQ(overlay.vertices[0].color, Color4B(166, 166, 166, 192));
}
