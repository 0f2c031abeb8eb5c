// Every screen of the game on the phones players hold and on the design's own screens: what a
// player reads or taps lies inside what the screen shows, judged from the dump alone.
//
// USAGI_SCREEN_SHOTS=DIR also keeps a picture of each screen there, to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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

} // namespace

class ScreensFit : public PromotionFixture, public ::testing::WithParamInterface<Shape> {
protected:
    void SetUp() override {
        PromotionFixture::SetUp();
        auto icons = std::make_unique<usagi::PlaceholderIconAds>();
        icons_ = icons.get();
        NendIconModule::setBackend(std::move(icons));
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
        keepPicture(screen);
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
    writeSave({{"numstart", Value(0)}, {"tutorialstate", Value(0)}});
    startOnMeadow();
    Headless::wait(2.0);
    ASSERT_NE(game()->getChildByTag(tag::MessageWindow), nullptr);
    expectFits("tutorial_0", tag::MessageWindow);
}

// The longest message, whose text comes closest to its button.
TEST_P(ScreensFit, TheLastTutorialMessage) {
    writeSave({{"numstart", Value(3)}, {"tutorialstate", Value(8)}, {"exp", Value(40)}});
    startOnMeadow();
    Headless::wait(2.0);
    ASSERT_NE(game()->getChildByTag(tag::MessageWindow), nullptr);
    expectFits("tutorial_8", tag::MessageWindow);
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
}

TEST_P(ScreensFit, TheAdWindow) {
    startPlaying({{"exp", Value(250)}});
    game()->showAdWindow(false);
    Headless::wait(1.5);
    expectFits("ad_window", tag::AdWindow);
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
}

INSTANTIATE_TEST_SUITE_P(Phones, ScreensFit, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });
