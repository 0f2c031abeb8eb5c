#include <gtest/gtest.h>

#include "Food.h"
#include "Food2.h"
#include "GameFixture.h"
#include "Golden.h"
#include "Rabbit.h"

using stage::Headless;

using CharactersGolden = GameFixture;

// The ten forms side by side on the meadow, with a cabbage and a carrot in the middle of a hop.
TEST_F(CharactersGolden, TheTenFormsAndFoodMidHop) {
    stage::Layer* layer = stageLayer();
    if (auto meadow = stage::Sprite::create("background1.jpg")) {
        meadow->setPosition(384, 512);
        layer->addChild(meadow, 0);
    }
    for (int form = 1; form <= Rabbit::kForms; ++form) {
        auto rabbit = Rabbit::create();
        ASSERT_TRUE(rabbit);
        ASSERT_TRUE(rabbit->changeAppearance(form));
        const int column = (form - 1) % 5, row = (form - 1) / 5;
        rabbit->setScale(0.8f);
        rabbit->setPosition(90 + 147.0f * static_cast<float>(column), 640 - 230.0f * static_cast<float>(row));
        layer->addChild(rabbit, 10 + row);
    }
    auto cabbage = Food::create();
    auto carrot = Food2::create();
    ASSERT_TRUE(cabbage && carrot);
    cabbage->setPosition(300, 130);
    carrot->setPosition(470, 130);
    layer->addChild(cabbage, 20);
    layer->addChild(carrot, 20);
    // Same draws for both, so they wait as long and hop together.
    stage::Random::seed(3);
    cabbage->randomMove();
    stage::Random::seed(3);
    carrot->randomMove();
    auto hopping = [&] { return cabbage->getSpriteFrame()->name() == "cabbage_3.png"; };
    for (int i = 0; i < 9 * 60 && !hopping(); ++i) {
        Headless::frames(1);
    }
    ASSERT_TRUE(hopping());
    Headless::frames(4);
    golden::expectScene(*stage::Director::getInstance()->getRunningScene(), "characters.png");
}
