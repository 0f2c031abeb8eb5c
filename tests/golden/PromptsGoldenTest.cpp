#include <gtest/gtest.h>

#include "Golden.h"
#include "MeadowFixture.h"
#include "kits/PlaceholderIconAds.h"

using stage::Headless;
using stage::Value;

/// The meadow after the tutorial, nothing to eat, with the desktop's placeholder icons.
class PromptsGolden : public MeadowFixture {
protected:
    void SetUp() override {
        MeadowFixture::SetUp();
        auto icons = std::make_unique<usagi::PlaceholderIconAds>();
        icons_ = icons.get();
        NendIconModule::setBackend(std::move(icons));
    }
    void startWith(stage::ValueMap save) { startOnEmptyMeadow(std::move(save)); }
    void expect(const std::string& name) {
        // A button moved by a few points or a missing line of a placeholder icon must show: the
        // shared tolerance lets only a few stray pixels through.
        golden::expectScene(*stage::Director::getInstance()->getStageScene(), name, icons_->overlay());
    }

    usagi::PlaceholderIconAds* icons_ = nullptr;
};

TEST_F(PromptsGolden, ReviewWindow) {
    startWith({{"exp", Value(3000)}});
    Headless::wait(1.0);
    ASSERT_NE(game()->getChildByTag(tag::ReviewWindow), nullptr);
    expect("prompt_review.png");
}

TEST_F(PromptsGolden, ShareWindow) {
    startWith({{"exp", Value(900)}, {"patnum", Value(1)}});
    tapAt(inside(game()->getRabbit()));
    Headless::wait(1.0);
    ASSERT_NE(game()->getChildByTag(tag::ShareWindow), nullptr);
    expect("prompt_share.png");
}

TEST_F(PromptsGolden, AdWindowOverTheMeadowWithItsIcons) {
    startWith({{"exp", Value(250)}, {"patnum", Value(2)}});
    Headless::keyBack();
    Headless::wait(1.3);
    ASSERT_EQ(game()->getChildByTag(tag::AdWindow)->getScale(), 1.0f);
    expect("ad_window.png");
}
