#include <gtest/gtest.h>

#include "Golden.h"
#include "MeadowFixture.h"

using stage::Headless;
using stage::Value;

using MeadowGolden = MeadowFixture;

TEST_F(MeadowGolden, FirstStartWithTheFirstTutorialMessage) {
    writeSave({{"numstart", Value(1)}});
    startOnMeadow();
    Headless::wait(2.0); // the message is due after 0.5 s and pops up 1.2 s later
    ASSERT_NE(game()->getChildByTag(tag::MessageWindow), nullptr);
    golden::expectScene(*stage::Director::getInstance()->getStageScene(), "meadow_first_start.png");
}

TEST_F(MeadowGolden, MidGameWithTheBarHalfFullTwoPatsAndCarrots) {
    writeSave({{"numstart", Value(5)},
               {"tutorialstate", Value(9)},
               {"exp", Value(250)}, // halfway through level 2
               {"patnum", Value(2)},
               {"lastpattime", Value(static_cast<long long>(kEpoch))},
               {"currentnum", Value(4)},
               {"food2currentnum", Value(5)},
               {"lastspawntime", Value(static_cast<long long>(kEpoch))}});
    startOnMeadow();
    Headless::wait(1.0);
    golden::expectScene(*stage::Director::getInstance()->getStageScene(), "meadow_mid_game.png");
}
