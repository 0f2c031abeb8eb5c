#include <gtest/gtest.h>

#include "Golden.h"
#include "MeadowFixture.h"
#include "NativeCodeLauncher.h"
#include "kits/PlaceholderIconAds.h"

using stage::Headless;
using stage::Value;

/// The meadow in round 2 with every label of the heads-up display at its longest, and the top icon
/// ad drawn by the desktop's placeholder, on screens of other shapes than the canvas.
class HudGolden : public MeadowFixture {
protected:
    void SetUp() override {
        MeadowFixture::SetUp();
        auto icons = std::make_unique<usagi::PlaceholderIconAds>();
        icons_ = icons.get();
        NendIconModule::setBackend(std::move(icons));
    }
    void startOn(int width, int height) {
        width_ = width;
        height_ = height;
        screen_ = {static_cast<float>(width), static_cast<float>(height)};
        writeSave({{"numstart", Value(5)},
                   {"tutorialstate", Value(9)},
                   {"round", Value(2)},
                   {"reviewflg", Value(true)},
                   {"exp", Value(2150)},
                   {"patnum", Value(2)},
                   {"lastpattime", Value(static_cast<long long>(kEpoch))},
                   {"currentnum", Value(3)},
                   {"food2currentnum", Value(30)},
                   {"lastspawntime", Value(static_cast<long long>(kEpoch))}});
        startOnMeadow();
        Headless::wait(1.0);
    }
    void expect(const std::string& name) {
        stage::Scene& scene = *stage::Director::getInstance()->getStageScene();
        golden::expectSceneOnScreen(scene, name, width_, height_, icons_->overlay());
        // A used-up hand drawn bright must show at this size too.
        SDL_Surface* right = golden::renderScene(scene, icons_->overlay(), width_, height_);
        stage::Node* hands = game()->getChildByTag(tag::Hands);
        ASSERT_NE(hands, nullptr);
        hands->getChildren().back()->setColor({255, 255, 255});
        SDL_Surface* wrong = golden::renderScene(scene, icons_->overlay(), width_, height_);
        EXPECT_FALSE(golden::compare(right, wrong).matches());
        SDL_FreeSurface(right);
        SDL_FreeSurface(wrong);
    }

    usagi::PlaceholderIconAds* icons_ = nullptr;
    int width_ = 768, height_ = 1024;
};

// A 9:16 phone: the canvas is cut at both sides, so every row is measured from what is shown.
TEST_F(HudGolden, PhoneScreenOf9By16) {
    startOn(540, 960);
    expect("hud_phone_9x16.png");
}

// A small 3:4 desktop window, 400 × 533: about half a pixel per point, where the text must stay sharp
// and its outline in proportion.
TEST_F(HudGolden, NarrowDesktopWindow) {
    startOn(400, 533);
    expect("hud_narrow_window.png");
}
