// Every screen of the game on the phones players hold and on the design's own screens: what a
// player reads or taps lies inside what the screen shows, judged from the dump alone.
//
// USAGI_SCREEN_SHOTS=DIR also keeps a picture of each screen there, to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>
#include <string>

#include "Book.h"
#include "Ending.h"
#include "NativeCodeLauncher.h"
#include "PromotionFixture.h"
#include "ScreenFit.h"
#include "kits/PlaceholderIconAds.h"
#include "stage/sdl/Screenshot.h"
#include "stage/sdl/SdlRenderer.h"

using stage::Headless;
using stage::Value;

namespace {

struct Shape {
    const char* name;
    int width, height;
};

// The phones in CSS pixels (the page's canvas has as many pixels by default), the design's screen,
// and a tablet on its side, whose game area is its largest 3:4 rectangle between bars.
const Shape kShapes[] = {
    {"phone_360x740", 360, 740},   {"phone_390x844", 390, 844},  {"phone_412x915", 412, 915},
    {"phone_411x960", 411, 960},   {"design_768x1024", 768, 1024}, {"tablet_1024x768", 576, 768},
};

// Points a window keeps from the edge of the screen at least.
constexpr float kWindowMargin = 4;
// A finger's least touch, in CSS pixels (each of these screens has one pixel per CSS pixel).
constexpr float kFingerPixels = 44;
// Points between a message's last line and its button at least.
constexpr float kTextGap = 6;

} // namespace

class ScreensFit : public PromotionFixture, public ::testing::WithParamInterface<Shape> {
protected:
    void SetUp() override {
        PromotionFixture::SetUp();
        icons_ = usePlaceholderIcons();
        screen_ = {static_cast<float>(GetParam().width), static_cast<float>(GetParam().height)};
    }

    /// A player after the tutorial, with `extra` over it, on the meadow.
    void startPlaying(stage::ValueMap extra = {}) {
        stage::ValueMap save = {{"numstart", Value(5)}, {"tutorialstate", Value(9)}, {"reviewflg", Value(true)},
                                {"exp", Value(900)},    {"round", Value(1)}};
        for (auto& [k, v] : extra) {
            save[k] = v;
        }
        writeSave(save);
        startOnMeadow();
        Headless::wait(0.5);
    }

    /// The meadow of `save`, with its tutorial message popped up.
    void openTutorialMessage(const stage::ValueMap& save) {
        writeSave(save);
        startOnMeadow();
        Headless::wait(2.0);
        ASSERT_NE(game()->getChildByTag(tag::MessageWindow), nullptr);
    }

    /// Every text, button and frame of the screen lies in the visible area, and everything the node at
    /// `windowTag` (on the meadow) draws lies in it with a margin; keeps a picture when asked to.
    void expectFits(const std::string& screen, int windowTag = -1) {
        const nlohmann::json dump = Headless::dump();
        const stage::Rect visible = fit::visibleRect(dump);
        const auto all = fit::outside(dump["tree"], visible);
        EXPECT_TRUE(all.empty()) << GetParam().name << ", " << screen << ":\n" << fit::report(all, visible);
        if (windowTag >= 0) {
            const nlohmann::json window = boxes::find(dump["tree"], boxes::tagged(windowTag));
            ASSERT_FALSE(window.is_null()) << screen << ": no window " << windowTag;
            const stage::Rect inner = fit::inset(visible, kWindowMargin);
            const auto drawn = fit::outside(window, inner, fit::isDrawn);
            EXPECT_TRUE(drawn.empty()) << GetParam().name << ", " << screen << ":\n" << fit::report(drawn, inner);
            EXPECT_FALSE(fit::collect(window, fit::isReadable).empty()) << screen << ": an empty window";
        }
        expectFingerSizedButtons(dump, screen);
        keepPicture(screen);
    }

    /// Every button a touch reaches takes a finger's touch.
    void expectFingerSizedButtons(const nlohmann::json& dump, const std::string& screen) {
        const float scale = dump["view"]["scale"].get<float>();
        std::vector<nlohmann::json> items;
        const std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& n) {
            if (n.value("touchable", false) && n.contains("touch")) {
                items.push_back(n);
            }
            for (const auto& c : n.value("children", nlohmann::json::array())) {
                walk(c);
            }
        };
        walk(dump["tree"]);
        EXPECT_FALSE(items.empty()) << screen << ": no button to touch";
        for (const nlohmann::json& item : items) {
            const stage::Rect touch = fit::rect(item["touch"]);
            EXPECT_GE(touch.size.width * scale, kFingerPixels - 0.5f)
                << GetParam().name << ", " << screen << ": " << fit::describe(item) << " " << fit::text(touch);
            EXPECT_GE(touch.size.height * scale, kFingerPixels - 0.5f)
                << GetParam().name << ", " << screen << ": " << fit::describe(item) << " " << fit::text(touch);
        }
    }

    /// The message's last line keeps clear of its OK button.
    void expectTextClearOfItsButton() {
        const nlohmann::json window = boxes::find(Headless::dump()["tree"], boxes::tagged(tag::MessageWindow));
        const nlohmann::json text = boxes::find(window, [](const nlohmann::json& n) { return n["type"] == "Label"; });
        const nlohmann::json ok = boxes::find(window, boxes::touchableFrame("ok.png"));
        ASSERT_FALSE(text.is_null());
        ASSERT_FALSE(ok.is_null());
        EXPECT_GE(boxes::box(text).minY() - boxes::box(ok).maxY(), kTextGap)
            << GetParam().name << ": the text ends at " << boxes::box(text).minY() << ", its button at "
            << boxes::box(ok).maxY();
    }

    void keepPicture(const std::string& screen) {
        const char* dir = std::getenv("USAGI_SCREEN_SHOTS");
        if (!dir || !*dir) {
            return;
        }
        std::filesystem::create_directories(dir);
        auto r = stage::SdlRenderer::createOffscreen(GetParam().width, GetParam().height, {768, 1024});
        ASSERT_TRUE(r);
        r->beginFrame({0, 0, 0, 255});
        stage::Director::getInstance()->getStageScene()->visit(*r, stage::AffineTransform::identity(), 255);
        icons_->overlay()->visit(*r, stage::AffineTransform::identity(), 255);
        r->endFrame();
        EXPECT_TRUE(stage::Screenshot::save(*r, std::string(dir) + "/" + GetParam().name + "_" + screen + ".png"));
    }

    usagi::PlaceholderIconAds* icons_ = nullptr;
};

TEST_P(ScreensFit, TheFirstTutorialMessage) {
    openTutorialMessage({{"numstart", Value(0)}, {"tutorialstate", Value(0)}});
    expectFits("tutorial_0", tag::MessageWindow);
    expectTextClearOfItsButton();
}

// The longest message, whose text comes closest to its button.
TEST_P(ScreensFit, TheLastTutorialMessage) {
    openTutorialMessage({{"numstart", Value(3)}, {"tutorialstate", Value(8)}, {"exp", Value(40)}});
    expectFits("tutorial_8", tag::MessageWindow);
    expectTextClearOfItsButton();
}

TEST_P(ScreensFit, TheMeadowAndItsDisplay) {
    startPlaying({{"round", Value(2)}, {"exp", Value(2150)}});
    NativeCodeLauncher::showTopAdIcon();
    expectFits("meadow");
}

TEST_P(ScreensFit, TheEvolutionMessage) {
    startPlaying({{"exp", Value(3000)}});
    game()->showEvoWindow();
    Headless::wait(1.5);
    expectFits("evolution", tag::MessageWindow);
    expectTextClearOfItsButton();
}

TEST_P(ScreensFit, TheReviewPrompt) {
    startPlaying({{"exp", Value(3000)}, {"reviewflg", Value(false)}});
    ASSERT_NE(game()->getChildByTag(tag::ReviewWindow), nullptr);
    expectFits("review", tag::ReviewWindow);
}

TEST_P(ScreensFit, TheSharePrompt) {
    startPlaying();
    game()->showTweetWindow();
    Headless::frames(1);
    expectFits("share", tag::ShareWindow);
    // Dimmed behind, as the other windows are, and no longer once answered.
    EXPECT_NE(game()->getChildByTag(tag::DimOverlay), nullptr);
    tapShown("no.png");
    EXPECT_EQ(game()->getChildByTag(tag::ShareWindow), nullptr);
    EXPECT_EQ(game()->getChildByTag(tag::DimOverlay), nullptr);
}

TEST_P(ScreensFit, TheAdWindow) {
    // Without an ad network the views show the maker's apps: three of them fill the three views.
    const std::string promo = std::string(USAGI_SOURCE_DIR) + "/assets/promo/";
    icons_->setHouseApps([promo] {
        return std::vector<std::string>{promo + "banner_a.png", promo + "banner_b.png", promo + "banner_a.png"};
    });
    startPlaying({{"exp", Value(250)}});
    game()->showAdWindow(false);
    Headless::wait(1.5);
    expectFits("ad_window", tag::AdWindow);
    // The icons over it show on its picture, not beside it.
    const nlohmann::json picture =
        boxes::find(Headless::dump()["tree"], [](const nlohmann::json& n) { return n["frame"] == "adwindow.png"; });
    ASSERT_FALSE(picture.is_null());
    const stage::Rect card = boxes::box(picture);
    int icons = 0;
    for (const auto& set : icons_->overlay()->getChildren()) {
        if (!set->isVisible()) {
            continue;
        }
        for (const auto& icon : set->getChildren()) {
            const stage::Rect box = boxes::box(icon.get());
            if (box.maxY() > card.maxY()) {
                continue; // the top icon ad, hidden or not, belongs to the meadow's corner
            }
            ++icons;
            EXPECT_TRUE(fit::within(box, card)) << GetParam().name << ": an icon at " << fit::text(box)
                                                << " off the window's picture " << fit::text(card);
        }
    }
    EXPECT_EQ(icons, 3);
}

TEST_P(ScreensFit, TheCrossPromotionWindow) {
    prepare("jp.example.two", allPictures());
    startOnMeadow();
    Headless::wait(1.5);
    ASSERT_NE(game()->getChildByTag(tag::AdWindow), nullptr);
    expectFits("promotion", tag::AdWindow);
}

TEST_P(ScreensFit, TheBook) {
    startPlaying({{"round", Value(2)}, {"exp", Value(150)}});
    game()->showBookLayer();
    Headless::wait(0.5);
    expectFits("book", tag::Book);
}

TEST_P(ScreensFit, TheEndingScreen) {
    start([] { return Ending::createScene(); });
    Headless::wait(0.5);
    expectFits("ending");
    // Its picture carries words: whole, with a margin; only the background may be cut.
    const nlohmann::json dump = Headless::dump();
    const stage::Rect inner = fit::inset(fit::visibleRect(dump), kWindowMargin);
    const auto cut = fit::outside(dump["tree"], inner, [](const nlohmann::json& n) {
        return fit::isDrawn(n) && n["frame"] != "background.jpg";
    });
    EXPECT_TRUE(cut.empty()) << GetParam().name << ":\n" << fit::report(cut, inner);
}

INSTANTIATE_TEST_SUITE_P(Phones, ScreensFit, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

// A phone with a notch at the top and a gesture bar at the bottom (1080 × 2340 pixels, 141 and 63 of
// them unsafe): the display stays clear of both, and so do the windows, including after a turn of
// the notch to the side, which the page reports as new insets.
class NotchedPhone : public MeadowFixture {
protected:
    void SetUp() override {
        MeadowFixture::SetUp();
        usePlaceholderIcons();
        screen_ = {1080, 2340};
    }
    void expectInSafeArea(const char* what) {
        const nlohmann::json dump = Headless::dump();
        const stage::Rect safe = fit::safeRect(dump);
        ASSERT_FALSE(safe == fit::visibleRect(dump)) << what << ": the insets took";
        const auto strays = fit::outside(dump["tree"], safe);
        EXPECT_TRUE(strays.empty()) << what << ":\n" << fit::report(strays, safe);
    }
};

TEST_F(NotchedPhone, TheDisplayAndTheWindowsKeepClearOfTheNotchAndTheGestureBar) {
    writeSave({{"numstart", Value(0)}, {"tutorialstate", Value(0)}});
    start([] { return Game::createScene(); });
    Headless::safeArea(141, 0, 63, 0);
    Headless::wait(2.0);
    ASSERT_NE(game()->getChildByTag(tag::MessageWindow), nullptr);
    expectInSafeArea("the tutorial over the meadow");
    // The bar hangs from the notch's edge, not from the screen's.
    const stage::Rect safe = stage::Director::getInstance()->getSafeRect();
    EXPECT_NEAR(boxes::box(game()->getChildByTag(tag::BarFrame)).maxY(), safe.maxY() - 32, 0.5);

    // Turned to its side within a 3:4 area, the notch now at the left.
    Headless::resize(1536, 2048);
    Headless::safeArea(0, 120, 0, 0);
    Headless::frames(1);
    expectInSafeArea("turned");
    EXPECT_NEAR(boxes::box(game()->getChildByTag(tag::AffectionLabel)).minX(),
                stage::Director::getInstance()->getSafeRect().minX() + 10, 0.5);
}
