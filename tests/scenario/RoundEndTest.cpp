// The meal that ends a level or a round, what the same touch does besides, and the way from the last
// level-up of a round to the ending.
#include <gtest/gtest.h>

#include "FormTexts.h"
#include "MeadowFixture.h"

using stage::Headless;
using stage::Value;
using stage::Vec2;

namespace {
// Affection where the packaged table's fourth level starts, and where the round ends; the last level
// spans 14500 to 20000.
constexpr int kLevelFour = 900;
constexpr int kRoundEnd = 20000;
// A cabbage eaten by form 1 is worth 12, a pat of form 1 is worth 40.
constexpr int kMeal = 12;

class RoundEnd : public MeadowFixture {
protected:
    /// The meadow after the tutorial at `exp`, with one cabbage and three pats, nothing growing and
    /// no prompt due; the rabbit in form 1.
    void startWithOneCabbage(int exp) {
        writeSave({{"numstart", Value(3)},
                   {"tutorialstate", Value(9)},
                   {"exp", Value(exp)},
                   {"currentnum", Value(1)},
                   {"tweetlevel", Value(10)},
                   {"reviewflg", Value(true)},
                   {"lastspawntime", Value(static_cast<long long>(kEpoch + 100000))},
                   {"lastpattime", Value(static_cast<long long>(kEpoch))}});
        startOnMeadow();
        game()->getRabbit()->changeAppearance(1);
    }
    /// Stops the rabbit and the cabbage where a tap on the cabbage does or does not hit the rabbit.
    Vec2 placeCabbage(bool overRabbit) {
        Rabbit* rabbit = game()->getRabbit();
        Food* cabbage = game()->foodInSlot(0);
        rabbit->stopAllActions();
        cabbage->stopAllActions();
        rabbit->setPosition(overRabbit ? Vec2{384, 400} : Vec2{120, 256});
        cabbage->setPosition(overRabbit ? Vec2{384, 410} : Vec2{650, 600});
        const Vec2 p = inside(cabbage);
        EXPECT_EQ(rabbit->getBoundingBox().containsPoint(p), overRabbit);
        return p;
    }
    /// Runs frames until the level-up show has ended (at most 8 s); the frames it took.
    int awaitLevelUp() {
        NotificationLog notes({"levelup"});
        int n = 0;
        for (; n < 8 * 60 && notes.count("levelup") == 0; ++n) {
            Headless::frames(1);
        }
        EXPECT_EQ(notes.count("levelup"), 1);
        return n;
    }
    std::string sceneLayer() const { return Headless::dump()["scene"]["layer"].get<std::string>(); }
    bool topIconShown() const { return Headless::dump()["ads"]["top"]["shown"].get<bool>(); }
};

TEST_F(RoundEnd, AMealThatRaisesTheLevelIsTheWholeTouchAndTheLastOneAlwaysLeadsToTheEnding) {
    struct Case {
        const char* name;
        int exp;
        bool overRabbit;
        bool patted;  // the same touch also patted the rabbit
        bool levelUp; // the meal raised the level
        bool ending;
    };
    const Case cases[] = {
        {"last level, cabbage over the rabbit", kRoundEnd - kMeal, true, false, true, true},
        {"last level, cabbage apart", kRoundEnd - kMeal, false, false, true, true},
        {"middle level, cabbage over the rabbit", kLevelFour - kMeal, true, false, true, false},
        {"middle level, cabbage apart", kLevelFour - kMeal, false, false, true, false},
        {"middle level, a meal within the level over the rabbit", kLevelFour - 100, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        startWithOneCabbage(c.exp);
        const int roundBefore = data().getRound();
        tapAt(placeCabbage(c.overRabbit));
        EXPECT_EQ(game()->foodInSlot(0), nullptr) << "the cabbage is eaten";
        EXPECT_EQ(data().getPatNum(), c.patted ? 2 : 3);
        EXPECT_EQ(audio().playCount("naderu.mp3"), c.patted ? 1 : 0);
        EXPECT_EQ(data().levelUp(), c.levelUp);
        if (!c.levelUp) {
            EXPECT_EQ(data().getExp(), c.exp + kMeal + 40);
            continue;
        }
        awaitLevelUp();
        Headless::wait(0.6);
        EXPECT_EQ(sceneLayer(), c.ending ? "Ending" : "Game");
        EXPECT_EQ(data().getRound(), roundBefore + (c.ending ? 1 : 0));
        EXPECT_EQ(data().getLevel(), c.ending ? 1 : 4);
        if (!c.ending) {
            EXPECT_EQ(windowText(), FormTexts::nameOfForm(4) + "に進化した!");
        }
    }
}

TEST_F(RoundEnd, AffectionGainedInTheNewRoundBeforeTheShowEndsStillLeadsToTheEnding) {
    startWithOneCabbage(kRoundEnd - kMeal);
    Game* meadow = game(); // alive until the transition has ended
    tapAt(placeCabbage(false));
    ASSERT_EQ(data().getRound(), 2);
    data().addExp(220); // level 2 of the new round before its first level-up has been shown
    awaitLevelUp();
    auto* round = dynamic_cast<stage::Label*>(meadow->getChildByTag(tag::RoundLabel));
    ASSERT_NE(round, nullptr);
    EXPECT_EQ(round->getString(), "2周目");
    Headless::wait(0.6);
    EXPECT_EQ(sceneLayer(), "Ending");
}

TEST_F(RoundEnd, TheLabelShowsTheLastLevelFullUntilTheEndingAndTheIconAdsStayOnTheMeadow) {
    startWithOneCabbage(kRoundEnd - kMeal);
    EXPECT_EQ(labelText(tag::AffectionLabel), "親密度 5488／5500");
    EXPECT_TRUE(topIconShown());
    tapAt(placeCabbage(false));
    // Through the walk to the centre and the whole show the label reads the completed level.
    NotificationLog notes({"levelup"});
    for (int i = 0; i < 8 * 60 && notes.count("levelup") == 0; ++i) {
        ASSERT_EQ(labelText(tag::AffectionLabel), "親密度 5500／5500") << "frame " << i;
        Headless::frames(1);
    }
    ASSERT_EQ(notes.count("levelup"), 1);
    EXPECT_FALSE(topIconShown()) << "the meadow has started to leave";
    Headless::wait(0.6);
    ASSERT_EQ(sceneLayer(), "Ending");
    EXPECT_FALSE(topIconShown());
    EXPECT_FALSE(Headless::dump()["ads"]["center"]["shown"].get<bool>());

    Headless::tap(384, 0.25f * 1024); // the story
    ASSERT_EQ(sceneLayer(), "Ending2");
    Headless::wait(10);
    EXPECT_FALSE(topIconShown());
    Headless::tap(735, 155); // SKIP
    Headless::wait(0.6);
    ASSERT_EQ(sceneLayer(), "Game");
    EXPECT_TRUE(topIconShown()) << "back on the meadow";
}

} // namespace
