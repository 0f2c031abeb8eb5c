/*
 * Checks the widgets by what they draw and how they answer touches. The fixtures start a headless
 * stage with an empty scene; a test builds widgets, then either visits them with a renderer that
 * keeps the submitted triangles, or sends touches and advances frames and reads the widget's
 * state. Director state is shared by the process, so it is reset before and after each test.
 * Touches sent through the fixture go straight to the dispatcher and take no time, while the
 * Headless gestures can be given a duration, which matters where the speed of a swipe decides the
 * result.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <vector>

#include "stage/actions/ActionInterval.h"
#include "stage/events/EventListenerTouchOneByOne.h"
#include "stage/headless/Headless.h"
#include "stage/render/Renderer.h"
#include "stage/render/View.h"
#include "stage/scene/Director.h"
#include "stage/scene/EventDispatcher.h"
#include "stage/scene/Layer.h"
#include "stage/scene/Scene.h"
#include "stage/scene/Sprite.h"
#include "stage/text/Label.h"
#include "stage/ui/Menu.h"
#include "stage/ui/MenuItemLabel.h"
#include "stage/ui/MenuItemSprite.h"
#include "stage/ui/MenuItemToggle.h"
#include "stage/ui/PageView.h"
#include "stage/ui/ProgressTimer.h"
#include "stage/ui/Scale9Sprite.h"

namespace {

using namespace stage;
using Phase = EventDispatcher::TouchPhase;

// The label tests need a font at this absolute path; the first of them stops at its ASSERT if no
// label can be made.
constexpr const char* kFont = "/usr/share/fonts/truetype/seto/setofont.ttf";

// Keeps every triangle drawn, for checks on geometry.
class CapturingRenderer : public Renderer {
public:
    struct Draw {
        // A plain pointer that keeps nothing alive: the tests just compare it with others.
        Texture2D* texture;
        std::vector<Vertex> vertices;
        std::vector<int> indices;
        BlendFunc blend;
    };
    // Each new frame drops the last one's draws. A test that calls visit() directly begins no
    // frame, so its draws add up until it clears them by hand.
    void beginFrame(Color4B) override { draws.clear(); }
    void drawTriangles(Texture2D* texture, const Vertex* v, int n, const int* idx, int m,
                       BlendFunc blend) override {
        // The arrays are copied, because the pointers belong to the caller and are read here only
        // for the length of the call.
        draws.push_back({texture, std::vector<Vertex>(v, v + n), std::vector<int>(idx, idx + m), blend});
    }
    void endFrame() override {}
    std::vector<Draw> draws;
};

RefPtr<Texture2D> solid(int w, int h) {
    // Four bytes a pixel, all 255: opaque white, so a vertex colour shows unchanged.
    std::vector<std::uint8_t> px(static_cast<size_t>(w * h * 4), 255);
    return Texture2D::createWithPixels(w, h, px.data());
}

// Compares with a small tolerance, as the edges are results of float arithmetic.
void expectRect(Rect got, Rect want) {
    EXPECT_NEAR(got.origin.x, want.origin.x, 1e-3);
    EXPECT_NEAR(got.origin.y, want.origin.y, 1e-3);
    EXPECT_NEAR(got.size.width, want.size.width, 1e-3);
    EXPECT_NEAR(got.size.height, want.size.height, 1e-3);
}

RefPtr<Sprite> box(int w, int h) {
    return Sprite::createWithTexture(solid(w, h));
}

class Widgets : public testing::Test {
protected:
    void SetUp() override {
        // Clears whatever an earlier test left in the shared state before a new stage is set up.
        Headless::reset();
        Headless::setUp({});
        scene = Scene::create();
        Director::getInstance()->runWithScene(scene);
    }
    void TearDown() override { Headless::reset(); }
    // Uses finger 0 throughout, so a Began, Moved and Ended in a row form one gesture.
    void touch(Phase phase, float x, float y) {
        Director::getInstance()->getEventDispatcher()->dispatchTouch(phase, 0, {x, y});
    }
    // Down and up with no frame between them: what a tap does must happen within the dispatch
    // itself.
    void tap(float x, float y) {
        touch(Phase::Began, x, y);
        touch(Phase::Ended, x, y);
    }
    RefPtr<Scene> scene;
};

// --- Label ---

TEST_F(Widgets, LabelRendersOncePerChangeOfTextOrStyle) {
    auto label = Label::createWithTTF("親密度", kFont, 24);
    ASSERT_TRUE(label);
    // Creation already renders once; the later counts include this first picture.
    EXPECT_EQ(label->getRenderCount(), 1);
    const Size one = label->getContentSize();
    EXPECT_GT(one.width, 0);

    // Setting the same text again must not cost a render.
    label->setString("親密度");
    label->setColor(Color3B::red()); // a tint, not a new picture
    label->setOpacity(100);
    EXPECT_EQ(label->getRenderCount(), 1);

    label->setString("親密度 100／200");
    EXPECT_EQ(label->getRenderCount(), 2);
    EXPECT_GT(label->getContentSize().width, one.width);

    label->enableOutline({0, 0, 0, 255}, 5);
    EXPECT_EQ(label->getRenderCount(), 3);
    // An outline equal to the current one is no change, so the count stays at three.
    label->enableOutline({0, 0, 0, 255}, 5);
    EXPECT_EQ(label->getRenderCount(), 3);

    CapturingRenderer r;
    scene->addChild(label);
    // Three frames are drawn, but the renderer clears at the start of each, so just the last
    // frame's single draw is left to check.
    for (int frame = 0; frame < 3; ++frame) {
        Director::getInstance()->setRenderer(&r);
        Director::getInstance()->drawScene();
    }
    // The renderer is local to this test, so the director must let go of it before it is
    // destroyed.
    Director::getInstance()->setRenderer(nullptr);
    EXPECT_EQ(label->getRenderCount(), 3);
    ASSERT_EQ(r.draws.size(), 1u);
    // Tint and opacity reach the screen through the vertex colour: red with alpha 100, over an
    // unchanged picture.
    EXPECT_EQ(r.draws[0].vertices[0].color, (Color4B{255, 0, 0, 100}));

    const nlohmann::json d = label->dump();
    EXPECT_EQ(d["type"], "Label");
    EXPECT_EQ(d["text"], "親密度 100／200");
}

TEST_F(Widgets, LabelFollowsTheScreenScaleOnce) {
    auto label = Label::createWithTTF("全回復まで 0:49", kFont, 20);
    const Size points = label->getContentSize();
    const int pixelsAtOne = label->getTexture()->pixelsWide();
    // The label was first rendered at one pixel a point; nothing is rendered again until it is
    // next visited.
    Director::getInstance()->getView()->setFrameSize({1536, 2048}); // two pixels a point
    CapturingRenderer r;
    // With the anchor at its corner and an identity transform, the right edge lies at x equal to
    // the width.
    label->setAnchorPoint({0, 0});
    for (int frame = 0; frame < 3; ++frame) {
        label->visit(r, AffineTransform::identity(), 255);
    }
    // One render at creation and one on the first visit at the new scale; the other two visits
    // reuse that picture.
    EXPECT_EQ(label->getRenderCount(), 2);
    EXPECT_EQ(label->getContentSize(), points);
    // The texture doubles while the size in points stays, so layout does not depend on the
    // resolution.
    EXPECT_EQ(label->getTexture()->pixelsWide(), 2 * pixelsAtOne);
    // Still drawn at its size in points.
    EXPECT_NEAR(r.draws.back().vertices[3].position.x, points.width, 1e-3);
}

TEST_F(Widgets, LabelDimensionsWrapAndSetTheBox) {
    auto label = Label::createWithTTF("", kFont, 24);
    // A height of 0 leaves the height to the text: only the width is fixed, and lines break at
    // 450.
    label->setDimensions(450, 0);
    label->setString(
        "ふわふわの毛並みが自慢のうさぎ。野原でのんびり草を食べるのが大好きで、撫でられると目を細める。");
    EXPECT_EQ(label->getContentSize().width, 450);
    // The exact number of lines depends on the font's metrics, so the test asks for two or more.
    EXPECT_GE(label->getLineCount(), 2);
    // Fixing the box at the resulting size changes nothing that shows.
    const Size fitted = label->getContentSize();
    label->setDimensions(fitted.width, fitted.height);
    EXPECT_EQ(label->getContentSize(), fitted);
}

// --- Nine-slice ---

TEST_F(Widgets, NineSliceCornersKeepTheirSize) {
    // The last argument is the middle part as x, y, width and height in the picture: it starts at
    // 30 and is 30 long, which leaves 40 for the right and bottom caps.
    auto frame = Scale9Sprite::createWithSpriteFrame(SpriteFrame::createWithTexture(solid(100, 100)),
                                                     {30, 30, 30, 30});
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->getContentSize(), (Size{100, 100}));
    frame->setContentSize({550, 250});
    frame->setAnchorPoint({0, 0});
    CapturingRenderer r;
    frame->visit(r, AffineTransform::identity(), 255);
    // Nine upright quads, row by row from the top, each in the corner order a software renderer
    // copies as a blit. Columns: left cap 30, right cap 40 (100 − 30 − 30), in points and texture.
    ASSERT_EQ(r.draws.size(), 9u);
    // Caps keep their size and the middle takes the rest: 550 − 40 = 510 starts the right column.
    // In the texture the cuts are at 30/100 and 60/100.
    const float xs[4] = {0, 30, 510, 550}, us[4] = {0, 0.3f, 0.6f, 1};
    // Positions run from the top down with y pointing up (250 − 30 = 220), while v grows downward
    // from 0.
    const float ys[4] = {250, 220, 40, 0}, vs[4] = {0, 0.3f, 0.6f, 1};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const auto& d = r.draws[static_cast<size_t>(row * 3 + col)];
            ASSERT_EQ(d.vertices.size(), 4u);
            // Two triangles sharing the diagonal from top left to bottom right: 0, 1, 3 and 0, 3,
            // 2.
            EXPECT_EQ(d.indices, (std::vector<int>{0, 1, 3, 0, 3, 2}));
            EXPECT_EQ(d.texture, r.draws[0].texture);
            // Top left, bottom left, top right, bottom right.
            const int cornerCol[4] = {col, col, col + 1, col + 1}, cornerRow[4] = {row, row + 1, row, row + 1};
            for (int i = 0; i < 4; ++i) {
                const Vertex& p = d.vertices[static_cast<size_t>(i)];
                EXPECT_NEAR(p.position.x, xs[cornerCol[i]], 1e-3) << row << "," << col << " corner " << i;
                EXPECT_NEAR(p.position.y, ys[cornerRow[i]], 1e-3) << row << "," << col << " corner " << i;
                EXPECT_NEAR(p.uv.x, us[cornerCol[i]], 1e-4);
                EXPECT_NEAR(p.uv.y, vs[cornerRow[i]], 1e-4);
            }
        }
    }

    // Smaller than its corners: they shrink in proportion instead of overlapping, and the middle
    // column, squeezed to nothing, is not drawn.
    frame->setContentSize({35, 700});
    // visit() begins no frame, so the nine earlier draws would otherwise still be counted.
    r.draws.clear();
    frame->visit(r, AffineTransform::identity(), 255);
    // The caps want 30 + 40 = 70 points but get 35, so both are halved to 15 and 20 and the middle
    // gets 35 − 15 − 20 = 0. The height of 700 is ample, so three rows of two columns remain.
    ASSERT_EQ(r.draws.size(), 6u);
    EXPECT_NEAR(r.draws[0].vertices[2].position.x, 15, 1e-3);
    // With the middle column gone, draw 1 is the top right corner, and it starts exactly where the
    // left one ends.
    EXPECT_NEAR(r.draws[1].vertices[0].position.x, 15, 1e-3);
    EXPECT_NEAR(r.draws[1].vertices[2].position.x, 35, 1e-3);
    EXPECT_EQ(frame->dump()["type"], "Scale9Sprite");
}

// --- Progress bar ---

TEST_F(Widgets, ProgressBarGrowsFromItsMidpointAlongItsRate) {
    auto bar = ProgressTimer::create(box(200, 20));
    ASSERT_TRUE(bar);
    // The midpoint is the fixed point the bar grows from, as a fraction of its size; x = 0 is the
    // left edge.
    bar->setMidpoint({0, 1});
    // The rate says which sides follow the percentage: here the width does and the height stays
    // full.
    bar->setBarChangeRate({1, 0});
    bar->setPercentage(50);
    expectRect(bar->shownRect(), {0, 0, 100, 20});
    bar->setMidpoint({0.5f, 0.5f});
    bar->setPercentage(20);
    // 20 % of 200 is 40 points, centred on x = 100, so the bar starts at 80.
    expectRect(bar->shownRect(), {80, 0, 40, 20});
    // Values above 100 are clamped, so the bar cannot grow past its picture.
    bar->setPercentage(150);
    EXPECT_EQ(bar->getPercentage(), 100);

    bar->setMidpoint({0, 1});
    bar->setPercentage(25);
    CapturingRenderer r;
    bar->setAnchorPoint({0, 0});
    bar->visit(r, AffineTransform::identity(), 255);
    ASSERT_EQ(r.draws.size(), 1u);
    // 25 % of 200 points. The position and the texture coordinate are cut together, so the picture
    // is revealed and not squeezed.
    EXPECT_NEAR(r.draws[0].vertices[3].position.x, 50, 1e-3); // bottom right corner
    EXPECT_NEAR(r.draws[0].vertices[3].uv.x, 0.25f, 1e-4);    // shows the left quarter of the picture

    bar->setPercentage(0);
    r.draws.clear();
    bar->visit(r, AffineTransform::identity(), 255);
    // An empty bar submits no draw at all, not a quad of zero width.
    EXPECT_TRUE(r.draws.empty());
}

TEST_F(Widgets, ProgressActionDrivesTheBar) {
    auto bar = ProgressTimer::create(box(200, 20));
    scene->addChild(bar);
    bar->runAction(ProgressFromTo::create(0.5f, 0, 80));
    Headless::frames(15);
    // 15 frames are a quarter of a second, half of the action, hence 40. One frame moves the bar
    // by 80/30, about 2.7, so a tolerance of 3 allows for being one frame off.
    EXPECT_NEAR(bar->getPercentage(), 40, 3);
    Headless::frames(30);
    // 45 frames are well past the end of the action: it must stop on its exact final value.
    EXPECT_FLOAT_EQ(bar->getPercentage(), 80);
    const nlohmann::json d = bar->dump();
    EXPECT_EQ(d["type"], "ProgressTimer");
    EXPECT_FLOAT_EQ(d["percentage"].get<float>(), 80);
}

// Both widgets map their corners onto the texture as a sprite of the same frame does, also for a
// frame stored turned in its sheet.
TEST_F(Widgets, NineSliceAndBarCornersMatchTheSpriteOfTheirFrame) {
    // The frame covers a small, off-centre part of the sheet, so coordinates measured against the
    // frame and not the sheet would not match.
    auto sheet = solid(256, 128);
    for (bool rotated : {false, true}) {
        // A 60 × 40 picture; stored turned it occupies 40 × 60 of the sheet.
        auto frame = SpriteFrame::create(sheet, rotated ? Rect{100, 20, 40, 60} : Rect{100, 20, 60, 40},
                                         rotated, {}, {60, 40});
        auto sprite = Sprite::createWithSpriteFrame(frame);
        Vertex reference[4];
        // The sprite's own corners are the reference, so the test needs no formula for the turned
        // case.
        sprite->quad(AffineTransform::identity(), 255, reference); // TL, BL, TR, BR

        auto nine = Scale9Sprite::createWithSpriteFrame(frame, {20, 10, 20, 20});
        // The size differs from the sprite's on purpose: stretching moves the corners but must not
        // change which texels they show.
        nine->setContentSize({300, 200});
        CapturingRenderer r;
        nine->visit(r, AffineTransform::identity(), 255);
        ASSERT_EQ(r.draws.size(), 9u);
        // The outermost corner of each corner tile, in the sprite's order: tile 0 is top left, 6
        // bottom left, 2 top right and 8 bottom right, and within a tile the vertices follow the
        // same order.
        const Vertex* corners[4] = {&r.draws[0].vertices.at(0), &r.draws[6].vertices.at(1),
                                    &r.draws[2].vertices.at(2), &r.draws[8].vertices.at(3)};
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(corners[i]->uv.x, reference[i].uv.x, 1e-5)
                << "nine-slice corner " << i << " rotated " << rotated;
            EXPECT_NEAR(corners[i]->uv.y, reference[i].uv.y, 1e-5)
                << "nine-slice corner " << i << " rotated " << rotated;
        }

        auto bar = ProgressTimer::create(Sprite::createWithSpriteFrame(frame));
        // Only a full bar shows the whole frame, so only then do its corners equal the sprite's.
        bar->setPercentage(100);
        r.draws.clear();
        bar->visit(r, AffineTransform::identity(), 255);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(r.draws.at(0).vertices[static_cast<size_t>(i)].uv.x, reference[i].uv.x, 1e-5)
                << "bar corner " << i << " rotated " << rotated;
            EXPECT_NEAR(r.draws.at(0).vertices[static_cast<size_t>(i)].uv.y, reference[i].uv.y, 1e-5)
                << "bar corner " << i << " rotated " << rotated;
        }
    }
}

// --- Menus ---

struct MenuFixture : Widgets {
    void SetUp() override {
        // Must run first: it creates the scene that the layer and the menu are added to.
        Widgets::SetUp();
        auto layer = Layer::create();
        scene->addChild(layer);
        // Below the menu: a listener that would take every touch the menu lets through.
        below = EventListenerTouchOneByOne::create();
        below->onTouchBegan = [this](Touch*) {
            // Counts touches that reach the layer. A touch the menu has claimed must not appear
            // here.
            ++belowTouches;
            return true;
        };
        Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(below,
                                                                                              layer.get());

        auto normal = box(100, 50);
        auto pressed = box(100, 50);
        pressed->setColor(Color3B::gray());
        item = MenuItemSprite::create(normal, pressed, [this](Ref*) { ++fired; });
        menu = Menu::create(item);
        // The 100 × 50 item then covers x from 150 to 250 and y from 275 to 325; the taps in the
        // tests are chosen against these edges.
        menu->setPosition(200, 300); // the item's centre
        // Added after the layer, so the menu lies above it and is offered a touch first.
        scene->addChild(menu);
    }
    RefPtr<EventListenerTouchOneByOne> below;
    RefPtr<MenuItemSprite> item;
    RefPtr<Menu> menu;
    int fired = 0;
    int belowTouches = 0;
};

TEST_F(MenuFixture, TapOnTheItemFiresAndIsSwallowed) {
    tap(200, 300);
    EXPECT_EQ(fired, 1);
    // The menu claimed the touch, so the layer's listener never saw it go down.
    EXPECT_EQ(belowTouches, 0);
    tap(245, 320); // inside, near the corner
    EXPECT_EQ(fired, 2);
    tap(400, 300); // beside it: the layer below gets it
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(belowTouches, 1);
}

TEST_F(MenuFixture, FiresOnlyWhenLiftedOnTheItemItWentDownOn) {
    touch(Phase::Began, 200, 300);
    // Selection shows at touch down, before anything fires: the pressed picture replaces the
    // normal one.
    EXPECT_TRUE(item->isSelected());
    EXPECT_TRUE(item->getSelectedImage()->isVisible());
    EXPECT_FALSE(item->getNormalImage()->isVisible());
    touch(Phase::Moved, 500, 500);
    // Leaving the item deselects it at once, and lifting there fires nothing.
    EXPECT_FALSE(item->isSelected());
    touch(Phase::Ended, 500, 500);
    EXPECT_EQ(fired, 0);

    // Going out and coming back before lifting still counts.
    touch(Phase::Began, 200, 300);
    touch(Phase::Moved, 500, 500);
    touch(Phase::Moved, 210, 310);
    EXPECT_TRUE(item->isSelected());
    touch(Phase::Ended, 210, 310);
    EXPECT_EQ(fired, 1);
    // Firing also puts the normal picture back.
    EXPECT_TRUE(item->getNormalImage()->isVisible());

    // Down beside the item and up on it is nothing for the menu.
    touch(Phase::Began, 400, 300);
    // A touch is claimed when it goes down or not at all, so this release never reaches the menu.
    touch(Phase::Ended, 200, 300);
    EXPECT_EQ(fired, 1);
}

TEST_F(MenuFixture, DisabledOrHiddenItemsLetTouchesThrough) {
    item->setEnabled(false);
    tap(200, 300);
    // Enabled again before hiding, so the second tap tests visibility alone.
    item->setEnabled(true);
    item->setVisible(false);
    tap(200, 300);
    EXPECT_EQ(fired, 0);
    // One touch from the disabled item and one from the hidden item.
    EXPECT_EQ(belowTouches, 2);
}

TEST_F(MenuFixture, AMenuSqueezedFlatIsNeverHit) {
    // A window popping up from scale 0 holds the menu: no point of the screen is on its item, also
    // none that the menu's own space would put there if a flat transform were taken as the identity.
    menu->removeFromParent();
    auto window = Layer::create();
    auto button = MenuItemSprite::create(box(100, 50), box(100, 50), [this](Ref*) { ++fired; });
    auto inWindow = Menu::create(button);
    inWindow->setPosition(200, 300);
    window->addChild(inWindow);
    window->setScale(0);
    scene->addChild(window);
    // (200, 300) is the button's centre at full scale. (12, 12) and (0, 0) would lie on its 100 ×
    // 50 box if screen points were taken as points in the button's own space.
    for (const Vec2 p : {Vec2(12, 12), Vec2(200, 300), Vec2(0, 0)}) {
        tap(p.x, p.y);
    }
    EXPECT_EQ(fired, 0);
    // All three taps fell through to the layer.
    EXPECT_EQ(belowTouches, 3);
    window->setScale(1);
    tap(200, 300);
    // At full scale the same button fires, so the scale of 0 was what kept the taps off it.
    EXPECT_EQ(fired, 1);
}

TEST_F(MenuFixture, HandlerMayRemoveItsOwnMenu) {
    // The handler drops the scene's hold on the menu and both of the fixture's references while
    // the tap is still being handled. The menu and item must therefore be kept alive by the code
    // that calls the handler until it returns.
    item->setCallback([this](Ref*) {
        ++fired;
        menu->removeFromParent();
        menu.reset();
        item.reset();
    });
    tap(200, 300);
    EXPECT_EQ(fired, 1);
    tap(200, 300);
    EXPECT_EQ(fired, 1);
    // With the menu gone, the second tap goes to the layer; the first was still claimed by the
    // menu.
    EXPECT_EQ(belowTouches, 1);
}

TEST_F(Widgets, ToggleSwitchesThenCallsItsHandler) {
    auto off = MenuItemSprite::create(box(60, 60), box(60, 60), nullptr);
    auto on = MenuItemSprite::create(box(60, 60), box(60, 60), nullptr);
    std::vector<std::size_t> seen;
    RefPtr<MenuItemToggle> toggle = MenuItemToggle::create({off, on}, [&seen](Ref* sender) {
        // The sender is the toggle and not the state tapped. Its index is read inside the handler,
        // which shows that the switch comes before the call.
        seen.push_back(static_cast<MenuItemToggle*>(sender)->getSelectedIndex());
    });
    // Starts from the second state, so the two taps below lead to 0 and then wrap round to 1.
    toggle->setSelectedIndex(1);
    EXPECT_EQ(toggle->getSelectedItem(), on.get());
    EXPECT_TRUE(seen.empty()); // choosing the state in code runs no handler
    auto menu = Menu::create(toggle);
    menu->setPosition(100, 100);
    scene->addChild(menu);
    tap(100, 100);
    tap(100, 100);
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1}));
    // Only the chosen state is a child; the other is kept outside the tree, where it is neither
    // drawn nor hit.
    EXPECT_EQ(toggle->getChildrenCount(), 1u);
    EXPECT_EQ(toggle->dump()["type"], "MenuItem");
    EXPECT_EQ(menu->dump()["type"], "Menu");
}

TEST_F(Widgets, TextItemFiresAndDumpsItsText) {
    auto label = Label::createWithTTF("SKIP", kFont, 32);
    label->enableOutline({0, 0, 0, 255}, 5);
    int fired = 0;
    auto item = MenuItemLabel::create(label, [&fired](Ref*) { ++fired; });
    // Places the item's bottom right corner at the menu's position, so it extends left and up from
    // (700, 100).
    item->setAnchorPoint({1, 0});
    auto menu = Menu::create(item);
    menu->setPosition(700, 100);
    scene->addChild(menu);
    // The text's size depends on the font, so the taps are computed from it.
    const Size s = item->getContentSize();
    EXPECT_EQ(s, label->getContentSize());
    tap(700 - s.width / 2, 100 + s.height / 2);
    tap(700 + 5, 100 + s.height / 2); // right of its bottom-right anchor: outside
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(item->dump()["text"], "SKIP");
}

// --- Page view ---

struct PageFixture : Widgets {
    void SetUp() override {
        Widgets::SetUp();
        pages = PageView::create();
        pages->setTouchEnabled(true);
        pages->setContentSize({768, 1024});
        for (int i = 0; i < 3; ++i) {
            auto page = Node::create();
            // Only the middle page has a button. It lies at y = 200, clear of the swipes at y =
            // 500, and the first page stays free of anything that could claim a touch.
            if (i == 1) {
                auto button =
                    MenuItemSprite::create(box(80, 80), box(80, 80), [this](Ref*) { ++buttonTaps; });
                auto menu = Menu::create(button);
                menu->setPosition(384, 200);
                page->addChild(menu);
            }
            pages->addPage(page);
        }
        pages->addEventListener([this](Ref*, int type) {
            events.push_back(type);
            // Read during the event to show that the index is already the new one when listeners
            // are told.
            indexAtEvent = pages->getCurrentPageIndex();
        });
        scene->addChild(pages);
    }
    // A fixed 0.2 seconds, so the distance alone sets the speed: 300 points make 1500 points a
    // second.
    void swipe(float x1, float x2) { Headless::swipe(x1, 500, x2, 500, 0.2); }
    RefPtr<PageView> pages;
    std::vector<int> events;
    // No page has this index, so a value left unchanged shows that no event came.
    std::size_t indexAtEvent = 99;
    int buttonTaps = 0;
};

TEST_F(PageFixture, SwipeTurnsOnePageAndReportsTheTurn) {
    // 300 points are less than half of the 768-point page, so it is the speed of the swipe that
    // turns it.
    swipe(600, 300);
    Headless::frames(30);
    EXPECT_EQ(pages->getCurrentPageIndex(), 1u);
    // Exactly one event for the turn, not one for each frame of the animation.
    EXPECT_EQ(events, (std::vector<int>{0}));
    EXPECT_EQ(indexAtEvent, 1u);
    // Once settled, the page's corner lies exactly on the view's, with no remainder of the scroll.
    EXPECT_EQ(pages->getPages()[1]->convertToWorldSpace({0, 0}).x, 0);

    swipe(300, 600);
    Headless::frames(30);
    EXPECT_EQ(pages->getCurrentPageIndex(), 0u);
    // Past the first page there is nothing: it springs back.
    swipe(300, 700);
    Headless::frames(30);
    EXPECT_EQ(pages->getCurrentPageIndex(), 0u);
    EXPECT_EQ(pages->getPages()[0]->convertToWorldSpace({0, 0}).x, 0);
}

TEST_F(PageFixture, ShortDragsDoNotTurnAndButtonsOnPagesStillWork) {
    swipe(400, 395); // under the drag threshold
    Headless::frames(30);
    swipe(400, 350); // a drag, but not far enough to turn
    Headless::frames(30);
    EXPECT_EQ(pages->getCurrentPageIndex(), 0u);

    // Jumps without an animation, so the button is in place for the tap right after.
    pages->setCurrentPageIndex(1);
    Headless::tap(384, 200);
    // The page view must leave a touch that does not drag to the menu on its page.
    EXPECT_EQ(buttonTaps, 1);
    EXPECT_EQ(pages->getCurrentPageIndex(), 1u);
}

TEST_F(PageFixture, APageViewSqueezedFlatTakesNoSwipe) {
    pages->setScale(0);
    swipe(600, 300);
    Headless::frames(30);
    EXPECT_EQ(pages->getCurrentPageIndex(), 0u);
    // The gesture was not taken at all: there is not even an event for springing back.
    EXPECT_TRUE(events.empty());
}

TEST_F(PageFixture, ScrollToPageAnimatesForAboutAThirdOfASecond) {
    pages->scrollToPage(2);
    EXPECT_TRUE(pages->isScrolling());
    // 9 frames are 0.15 seconds, about the middle of the scroll.
    Headless::frames(9);
    const float halfway = pages->getPages()[2]->convertToWorldSpace({0, 0}).x;
    EXPECT_GT(halfway, 0);
    // Page 2 starts two page widths to the right, at 1536, and moves towards 0.
    EXPECT_LT(halfway, 768 * 2);
    // The event belongs to the end of the scroll, not to its start.
    EXPECT_TRUE(events.empty());
    Headless::frames(10);
    EXPECT_FALSE(pages->isScrolling());
    EXPECT_EQ(pages->getPages()[2]->convertToWorldSpace({0, 0}).x, 0);
    EXPECT_EQ(events, (std::vector<int>{0}));
    pages->scrollToPage(7); // clamped to the last page
    EXPECT_EQ(pages->getCurrentPageIndex(), 2u);
    EXPECT_EQ(pages->dump()["type"], "PageView");
}

TEST_F(PageFixture, ReleasesSettleOnTheNearestPageAndAQuickFlickTurnsOne) {
    struct Case {
        float from, to;
        double seconds;
        std::size_t page;
    };
    // One after the other, from the first page.
    const Case cases[] = {
        {700, 250, 2.0, 1},                       // slow, over half a page: the nearest page is the next one
        {700, 450, 2.0, 1},                       // slow, under half a page: back to where it was
        {400, 330, 0.05, 2},                      // short and quick: a flick turns one page
        {330, 400, 0.05, 1},                      // and back
        {330, 400, 0.05, 0}, {400, 470, 0.05, 0}, // a flick before the first page goes nowhere
    };
    // Each case begins on the page the last one left, so their order matters: the pages run 0, 1,
    // 1, 2, 1, 0, 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        Headless::swipe(c.from, 500, c.to, 500, c.seconds);
        Headless::frames(30);
        EXPECT_EQ(pages->getCurrentPageIndex(), c.page);
        EXPECT_FLOAT_EQ(pages->getPages()[c.page]->convertToWorldSpace({0, 0}).x, 0);
    }
    // The gestures crossed the page with the button without pressing it.
    EXPECT_EQ(buttonTaps, 0);

    // Most of the way to the next page, then a flick back: the page it started from, not the one
    // before it.
    pages->setCurrentPageIndex(1);
    Headless::down(700, 500);
    // Small steps with a frame after each, down to x = 160: the pages have then moved 540 of 768
    // points to the left.
    for (float x = 680; x >= 150; x -= 20) {
        Headless::move(x, 500);
        Headless::frames(1);
    }
    // A pause ends the leftward motion, so the two moves that follow set the speed at release.
    Headless::wait(0.3);
    Headless::move(190, 500);
    Headless::frames(1);
    Headless::move(230, 500);
    Headless::frames(1);
    // At 230 the pages are still 470 points to the left, past half of 768, so the nearest page
    // would be page 2. The flick to the right decides instead, and it leads back to page 1.
    Headless::up(230, 500);
    Headless::frames(30);
    EXPECT_EQ(pages->getCurrentPageIndex(), 1u);
}

TEST_F(PageFixture, DrawsOnlyThePagesInViewAndOnlyInsideItsRectangle) {
    // A smaller page view away from the corner, each page wholly covered by a picture.
    pages->setContentSize({400, 300});
    pages->setPosition(100, 50);
    for (Node* page : pages->getPages()) {
        auto picture = box(400, 300);
        picture->setAnchorPoint({0, 0});
        page->addChild(picture);
    }
    struct ClipRecorder : CapturingRenderer {
        // No clip is recorded as a rectangle of −1s, so that its end appears in the list too.
        void clipChanged() override { clips.push_back(clipRect() ? *clipRect() : Rect(-1, -1, -1, -1)); }
        std::vector<Rect> clips;
    } r;
    auto drawn = [&] {
        // Begun by hand, since visit() alone would add to the draws of the last call.
        r.beginFrame({});
        r.clips.clear();
        scene->visit(r, AffineTransform::identity(), 255);
        return r.draws.size();
    };
    EXPECT_EQ(drawn(), 1u) << "only the page in view";
    // One change sets the clip and one lifts it.
    ASSERT_EQ(r.clips.size(), 2u);
    // The clip is in the scene's coordinates: the view's position and its full size.
    expectRect(r.clips[0], Rect(100, 50, 400, 300));
    EXPECT_EQ(r.clips[1], Rect(-1, -1, -1, -1)) << "the clip ends with the page view";

    touch(Phase::Began, 300, 200);
    touch(Phase::Moved, 200, 200);
    // The 100-point drag leaves page 0 partly in view, so its picture is drawn along with the two
    // draws of page 1.
    EXPECT_EQ(drawn(), 3u) << "the next page (picture and button) slides in with the finger";
    touch(Phase::Ended, 200, 200);
    Headless::frames(30);
    // A single draw means page 0 again, as page 1 would add its button. 100 of 400 points are less
    // than half a page.
    EXPECT_EQ(drawn(), 1u);
    // A page out of view takes no taps, wherever its buttons lie.
    pages->setCurrentPageIndex(0);
    // Page 1 waits one width to the right: view at 100, page width 400, button at 384 within the
    // page. The point is on the button but outside the view.
    tap(100 + 400 + 384, 50 + 200);
    EXPECT_EQ(buttonTaps, 0);
}

} // namespace
