#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "MeadowFixture.h"
#include "NativeCodeLauncher.h"
#include "Book.h"
#include "kits/PlaceholderIconAds.h"
#include "stage/render/View.h"
#include "stage/scene/Sprite.h"
#include "stage/ui/MenuItemSprite.h"
#include "stage/ui/PageView.h"

using stage::Rect;
using stage::Value;

namespace {

struct Shape {
    const char* name;
    float width, height;
};

// From the narrowest screen the game meets (a 4:9 window, phones of 9:19.5) to a landscape 2:1.
const Shape kShapes[] = {
    {"narrow_4x9", 400, 900},  {"phone_9x19_5", 1080, 2340}, {"phone_9x16", 1080, 1920},
    {"shape_1x2", 512, 1024},  {"design_3x4", 768, 1024},    {"square", 900, 900},
    {"tablet_4x3", 1024, 768}, {"wide_16x9", 1920, 1080},    {"wide_2x1", 1600, 800},
};

/// A picture or text drawn on screen, with the box it covers in design points.
struct Drawn {
    std::string what;
    Rect box;
};

Rect worldBox(const stage::Node& node) {
    const stage::AffineTransform t = node.nodeToWorldTransform();
    const stage::Size s = node.getContentSize();
    const stage::Vec2 a = t.apply({0, 0}), b = t.apply({s.width, s.height});
    return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
}

/// Every visible sprite and label under `node`.
void collect(const stage::Node& node, const std::string& what, std::vector<Drawn>& out) {
    if (!node.isVisible()) {
        return;
    }
    const bool drawn = dynamic_cast<const stage::Sprite*>(&node) || dynamic_cast<const stage::Label*>(&node);
    if (drawn && node.getContentSize().width > 0) {
        out.push_back({what, worldBox(node)});
    }
    for (const auto& child : node.getChildren()) {
        collect(*child, what, out);
    }
}

bool within(const Rect& inner, const Rect& outer) {
    constexpr float kSlack = 0.5f;
    return inner.minX() >= outer.minX() - kSlack && inner.maxX() <= outer.maxX() + kSlack &&
           inner.minY() >= outer.minY() - kSlack && inner.maxY() <= outer.maxY() + kSlack;
}

bool overlap(const Rect& a, const Rect& b) {
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

// The part of the canvas the screen shows, in design points.
Rect visibleArea() {
    const stage::View* view = stage::Director::getInstance()->getView();
    return {view->getVisibleOrigin().x, view->getVisibleOrigin().y, view->getVisibleSize().width,
            view->getVisibleSize().height};
}

std::string text(const Rect& r) {
    return "(" + std::to_string(r.minX()) + ", " + std::to_string(r.minY()) + ") - (" +
           std::to_string(r.maxX()) + ", " + std::to_string(r.maxY()) + ")";
}

} // namespace

class HudLayout : public MeadowFixture, public ::testing::WithParamInterface<Shape> {
protected:
    void SetUp() override {
        MeadowFixture::SetUp();
        auto icons = std::make_unique<usagi::PlaceholderIconAds>();
        icons_ = icons.get();
        NendIconModule::setBackend(std::move(icons));
    }
    usagi::PlaceholderIconAds* icons_ = nullptr;
};

// Every element of the heads-up display, and the top icon ad, lies wholly in what the screen shows,
// and no button covers another element, with every label present and at its longest (round
// 2, a four-digit affection value, the recovery time, the carrot label's sold-out text).
// The game started on one screen and turned to this one (or its window resized): the display is
// laid out again at once, without a new start.
TEST_P(HudLayout, EveryElementFollowsTheScreenWhenItChanges) {
    const Shape shape = GetParam();
    // From a screen of the other kind: upright phones come from a turned tablet's 3:4 area, the others
    // from a phone held upright.
    const bool upright = shape.height > shape.width * 1.5f;
    screen_ = upright ? stage::Size{1536, 2048} : stage::Size{1080, 2340};
    writeSave({{"numstart", Value(5)}, {"tutorialstate", Value(9)}, {"round", Value(2)}, {"reviewflg", Value(true)},
               {"exp", Value(2150)}});
    startOnMeadow();
    stage::Headless::wait(0.5);
    stage::Headless::resize(static_cast<int>(shape.width), static_cast<int>(shape.height));
    stage::Headless::frames(1);
    Game* g = game();
    ASSERT_NE(g, nullptr);
    const Rect visible = visibleArea();
    std::vector<Drawn> drawn;
    for (const int t : {tag::AffectionLabel, tag::RoundLabel, tag::CarrotLabel, tag::PatLabel, tag::Hands,
                        tag::AffectionBar, tag::BarFrame, tag::BookButton, tag::SoundButton, tag::RecommendButton}) {
        stage::Node* node = g->getChildByTag(t);
        ASSERT_NE(node, nullptr) << t;
        collect(*node, "element " + std::to_string(t), drawn);
    }
    collect(*icons_->overlay(), "top icon", drawn);
    for (const Drawn& d : drawn) {
        EXPECT_TRUE(within(d.box, visible)) << shape.name << ": the " << d.what << " at " << text(d.box)
                                            << " leaves the visible area " << text(visible);
    }
    // Each row hangs from (or stands on) the new edge as it would on a fresh start there.
    EXPECT_NEAR(worldBox(*g->getChildByTag(tag::BarFrame)).maxY(), visible.maxY() - 32, 0.5) << shape.name;
    EXPECT_NEAR(worldBox(*g->getChildByTag(tag::AffectionLabel)).minX(), visible.minX() + 10, 0.5) << shape.name;
    EXPECT_NEAR(worldBox(*g->getChildByTag(tag::CarrotLabel)).minY(),
                visible.minY() + visible.size.width / 350 * 50 + 10, 0.5)
        << shape.name;
}

TEST_P(HudLayout, EveryElementStaysInTheVisibleArea) {
    const Shape shape = GetParam();
    screen_ = {shape.width, shape.height};
    writeSave({{"numstart", Value(5)},
               {"tutorialstate", Value(9)},
               {"round", Value(2)},
               {"reviewflg", Value(true)},
               {"exp", Value(2150)},
               {"patnum", Value(2)},
               {"lastpattime", Value(static_cast<long long>(kEpoch))},
               {"currentnum", Value(0)},
               {"food2currentnum", Value(30)},
               {"lastspawntime", Value(static_cast<long long>(kEpoch + 100000))}});
    startOnMeadow();
    stage::Headless::wait(1.0);
    Game* g = game();
    ASSERT_NE(g, nullptr);
    const Rect visible = visibleArea();
    ASSERT_EQ(labelText(tag::RoundLabel), "2周目");
    ASSERT_EQ(labelText(tag::CarrotLabel), "降にんじん確率 : 売り切れ");
    ASSERT_FALSE(labelText(tag::RecoveryLabel).empty());

    const std::vector<std::pair<int, std::string>> elements = {{tag::AffectionLabel, "affection label"},
                                                               {tag::RoundLabel, "round label"},
                                                               {tag::RecoveryLabel, "recovery label"},
                                                               {tag::CarrotLabel, "carrot label"},
                                                               {tag::PatLabel, "pat label"},
                                                               {tag::Hands, "hands"},
                                                               {tag::AffectionBar, "bar"},
                                                               {tag::BarFrame, "bar frame"},
                                                               {tag::BookButton, "book button"},
                                                               {tag::SoundButton, "sound button"},
                                                               {tag::RecommendButton, "recommend button"}};
    std::vector<Drawn> drawn;
    for (const auto& [t, name] : elements) {
        stage::Node* node = g->getChildByTag(t);
        ASSERT_NE(node, nullptr) << name;
        collect(*node, name, drawn);
    }
    NativeCodeLauncher::showTopAdIcon();
    collect(*icons_->overlay(), "top icon", drawn);
    for (const Drawn& d : drawn) {
        EXPECT_TRUE(within(d.box, visible)) << shape.name << ": the " << d.what << " at " << text(d.box)
                                            << " leaves the visible area " << text(visible);
    }

    // Nothing stands on a button or the top icon, nor a button on a text or the bar; only the hands
    // stand on purpose on the two spaces that end the pat label.
    const std::vector<std::string> buttons = {"book button", "sound button", "recommend button", "top icon"};
    const auto isButton = [&](const std::string& what) {
        return std::find(buttons.begin(), buttons.end(), what) != buttons.end();
    };
    for (size_t i = 0; i < drawn.size(); ++i) {
        for (size_t j = i + 1; j < drawn.size(); ++j) {
            const Drawn& a = drawn[i];
            const Drawn& b = drawn[j];
            if (a.what == b.what || (!isButton(a.what) && !isButton(b.what))) {
                continue;
            }
            EXPECT_FALSE(overlap(a.box, b.box))
                << shape.name << ": the " << a.what << " at " << text(a.box) << " and the " << b.what
                << " at " << text(b.box) << " overlap";
        }
    }
    for (const Drawn& d : drawn) {
        if (d.what == "hands") {
            for (const int l : {tag::AffectionLabel, tag::RoundLabel, tag::RecoveryLabel, tag::CarrotLabel}) {
                EXPECT_FALSE(overlap(worldBox(*g->getChildByTag(l)), d.box)) << shape.name << ": label " << l;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, HudLayout, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                             return std::string(info.param.name);
                         });

namespace {

/// The boxes of the visible menu items under `node`, by the sheet frame they show.
void collectButtons(const stage::Node& node, std::vector<Drawn>& out) {
    if (!node.isVisible()) {
        return;
    }
    if (auto* item = dynamic_cast<const stage::MenuItemSprite*>(&node)) {
        const stage::Node* picture = item->getNormalImage();
        const nlohmann::json dumped = picture ? picture->dump() : nlohmann::json();
        out.push_back({dumped.value("frame", std::string("?")), worldBox(node)});
        return;
    }
    for (const auto& child : node.getChildren()) {
        collectButtons(*child, out);
    }
}

} // namespace

// The book's and the ad window's buttons lie wholly on what the screen shows, narrow phones
// included, and the close button closes where a finger finds it. Screens wider than 3:4 are shown
// with bars around the whole canvas wherever the game has a screen, so only portrait shapes count.
TEST_P(HudLayout, TheBookAndTheAdWindowAreClosedWithinReach) {
    const Shape shape = GetParam();
    if (shape.width * 4 > shape.height * 3) {
        GTEST_SKIP() << "a screen wider than 3:4 shows the whole canvas";
    }
    screen_ = {shape.width, shape.height};
    writeSave({{"numstart", Value(5)}, {"tutorialstate", Value(9)}, {"round", Value(2)}, {"exp", Value(2150)}});
    startOnMeadow();
    stage::Headless::wait(1.0);
    Game* g = game();
    ASSERT_NE(g, nullptr);
    const Rect visible = visibleArea();
    const auto expectInReach = [&](const stage::Node& window, const char* what) {
        std::vector<Drawn> buttons;
        collectButtons(window, buttons);
        EXPECT_FALSE(buttons.empty()) << what;
        for (const Drawn& b : buttons) {
            EXPECT_TRUE(within(b.box, visible)) << shape.name << ": the " << what << "'s " << b.what << " at "
                                                << text(b.box) << " leaves the visible area " << text(visible);
        }
    };

    g->showBookLayer();
    stage::Headless::wait(0.5);
    const stage::Node* book = g->getChildByTag(tag::Book);
    ASSERT_NE(book, nullptr);
    // The page in view: the first one (the others wait beside it, off the screen).
    auto* pages = dynamic_cast<const stage::PageView*>(book->getChildByTag(Book::kPageViewTag));
    ASSERT_NE(pages, nullptr);
    expectInReach(*pages->getPages().front(), "book");
    tapShown("close.png");
    stage::Headless::wait(0.5);
    EXPECT_EQ(g->getChildByTag(tag::Book), nullptr) << shape.name << ": the book's close button missed";

    g->showAdWindow(false);
    stage::Headless::wait(1.5);
    const stage::Node* window = g->getChildByTag(tag::AdWindow);
    ASSERT_NE(window, nullptr);
    expectInReach(*window, "ad window");
    tapShown("close.png");
    stage::Headless::frames(2);
    EXPECT_EQ(g->getChildByTag(tag::AdWindow), nullptr) << shape.name << ": the ad window's close button missed";
}
