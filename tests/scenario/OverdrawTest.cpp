// How often a frame paints each pixel of a phone's screen: at a phone's full resolution the pixels
// are what limits the frame rate, and a window's dim, a card over the meadow or a second dim under a
// second window each add a whole screen's worth of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>

#include "MeadowFixture.h"
#include "stage/sdl/SdlRenderer.h"

using stage::Headless;
using stage::Value;

namespace {
constexpr int kPhoneWidth = 390, kPhoneHeight = 844;

int dims(const Game& game) {
    int n = 0;
    for (const auto& child : game.getChildren()) {
        n += child->getTag() == tag::DimOverlay;
    }
    return n;
}
} // namespace

class Overdraw : public MeadowFixture {
protected:
    void SetUp() override {
        MeadowFixture::SetUp();
        icons_ = usePlaceholderIcons();
        screen_ = {static_cast<float>(kPhoneWidth), static_cast<float>(kPhoneHeight)};
        const std::string promo = std::string(USAGI_SOURCE_DIR) + "/assets/promo/";
        icons_->setHouseApps([promo] {
            return std::vector<std::string>{promo + "banner_a.png", promo + "banner_b.png", promo + "banner_a.png"};
        });
    }
    /// How many times over the current frame paints the phone's screen as the page draws it (on the
    /// GPU, where a picture partly hidden is drawn in pieces), or with nothing left out.
    double coverage(bool leaveOutHidden = true) {
        auto r = stage::SdlRenderer::createOffscreen(kPhoneWidth, kPhoneHeight, {768, 1024});
        EXPECT_TRUE(r);
        if (!r) {
            return 0;
        }
        r->setCutPictures(true);
        r->setLeaveOutHidden(leaveOutHidden);
        r->beginFrame({0, 0, 0, 255});
        stage::Director::getInstance()->getStageScene()->visit(*r, stage::AffineTransform::identity(), 255);
        icons_->overlay()->visit(*r, stage::AffineTransform::identity(), 255);
        r->endFrame();
        return r->coverageLastFrame();
    }
    usagi::PlaceholderIconAds* icons_ = nullptr;
};

// The meadow is its picture once and what stands on it; a window adds its dim and its card, but
// nothing under the card and no dim under it is painted.
TEST_F(Overdraw, TheBookAndTheAdWindowPaintLittleMoreThanTheMeadowAndOneDim) {
    struct Screen {
        const char* name;
        std::function<void()> open;
        double most;
    };
    const Screen screens[] = {
        {"the book",
         [this] {
             game()->showBookLayer();
             Headless::wait(0.5);
             ASSERT_NE(game()->getChildByTag(tag::Book), nullptr);
         },
         2.05},
        {"the ad window",
         [this] {
             Headless::keyBack();
             Headless::wait(1.3);
             ASSERT_NE(game()->getChildByTag(tag::AdWindow), nullptr);
         },
         2.10},
    };
    for (const Screen& screen : screens) {
        SCOPED_TRACE(screen.name);
        restart();
        startOnEmptyMeadow({{"exp", Value(250)}, {"round", Value(2)}, {"patnum", Value(2)}});
        Headless::wait(0.5);
        const double meadow = coverage();
        screen.open();
        const double shown = coverage(), whole = coverage(false);
        std::printf("%s: meadow %.2f, with the window %.2f (%.2f with nothing left out)\n", screen.name, meadow,
                    shown, whole);
        EXPECT_LE(shown, screen.most);
        EXPECT_LE(shown, meadow + 1.0) << "a window costs less than a dim over the meadow";
        EXPECT_GE(whole - shown, 0.6) << "the card hides the meadow and the dim under it";
    }
}

TEST_F(Overdraw, AWindowOverAWindowDimsTheMeadowOnceUntilTheLastCloses) {
    writeSave({{"numstart", Value(5)}, {"tutorialstate", Value(9)}, {"exp", Value(150)}});
    startOnMeadow();
    Headless::wait(0.5);
    game()->showBookLayer();
    Headless::wait(0.5);
    const double bookAlone = coverage();
    // The rabbit's meal ends while the book is open and its form changes: the evolution window comes
    // over the book.
    game()->showEvoWindow();
    Headless::wait(1.3);
    ASSERT_NE(game()->getChildByTag(tag::MessageWindow), nullptr);
    EXPECT_EQ(dims(*game()), 1);
    EXPECT_LT(coverage(), bookAlone + 0.5) << "the second window costs its card, not another dim";

    tapShown("ok.png");
    Headless::frames(1);
    ASSERT_EQ(game()->getChildByTag(tag::MessageWindow), nullptr);
    EXPECT_EQ(dims(*game()), 1) << "the book is still open over the dimmed meadow";
    Headless::keyBack();
    Headless::frames(1);
    EXPECT_EQ(dims(*game()), 0);
}
