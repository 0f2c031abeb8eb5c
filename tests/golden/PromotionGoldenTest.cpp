#include <gtest/gtest.h>

#include "Golden.h"
#include "PromotionFixture.h"
#include "kits/PlaceholderIconAds.h"

#include <filesystem>

using PromotionGolden = PromotionFixture;

TEST_F(PromotionGolden, TheCrossPromotionWindowWithItsFirstBanner) {
    prepare("jp.example.two", allPictures());
    startOnMeadow();
    stage::Headless::frames(78); // popped up (1.2 s), and 0.1 s into the first banner's turn
    ASSERT_NE(game()->getChildByTag(tag::AdWindow), nullptr);
    golden::expectScene(*stage::Director::getInstance()->getStageScene(), "promotion_window.png");
}

// Where no ad network serves icons, the ad window's views show the maker's own apps that the info
// document names and whose pictures are cached (two here), and the plain card where none is left.
TEST_F(PromotionGolden, TheAdWindowShowsTheMakersOwnApps) {
    auto icons = std::make_unique<usagi::PlaceholderIconAds>();
    usagi::PlaceholderIconAds* shown = icons.get();
    icons->setHouseApps([] { return DataManager::getInstance()->getHouseAppPictures(); });
    NendIconModule::setBackend(std::move(icons));
    // Below level 6 no cross-promotion window comes first.
    prepare("jp.example.two", {}, 250);
    const std::string promo = std::string(USAGI_SOURCE_DIR) + "/assets/promo/";
    std::filesystem::copy_file(promo + "banner_a.png", data_.path() + "/one_1.png");
    std::filesystem::copy_file(promo + "banner_b.png", data_.path() + "/two_1.png");
    startOnMeadow();
    stage::Headless::keyBack();
    stage::Headless::wait(1.3);
    ASSERT_NE(game()->getChildByTag(tag::AdWindow), nullptr);
    golden::expectScene(*stage::Director::getInstance()->getStageScene(), "ad_window_house_apps.png",
                        shown->overlay());
}
