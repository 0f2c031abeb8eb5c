#include <gtest/gtest.h>

#include "Golden.h"
#include "PromotionFixture.h"

using PromotionGolden = PromotionFixture;

TEST_F(PromotionGolden, TheCrossPromotionWindowWithItsFirstBanner) {
    prepare("jp.example.two", allPictures());
    startOnMeadow();
    stage::Headless::frames(78); // popped up (1.2 s), and 0.1 s into the first banner's turn
    ASSERT_NE(game()->getChildByTag(tag::AdWindow), nullptr);
    golden::expectScene(*stage::Director::getInstance()->getStageScene(), "promotion_window.png");
}
