// The meadow's own turns: after a level-up show the meadow takes touches again (at once in the later
// rounds, after the evolution window in the first), and the ad window of an empty meadow opens once
// in each period of ten minutes.
#include <gtest/gtest.h>

#include <vector>

#include "MeadowFixture.h"
#include "stage/ui/ProgressTimer.h"

using stage::Headless;
using stage::Value;

namespace {

class MeadowTurns : public MeadowFixture {
protected:
    stage::Node* child(int tagValue) const { return game()->getChildByTag(tagValue); }
    void patRabbit() {
        tapAt(inside(game()->getRabbit()));
        Headless::frames(1);
    }
};

TEST_F(MeadowTurns, AfterALevelUpShowTheMeadowTakesTouchesAgain) {
    struct Case {
        int round;
        bool evolutionWindow; // the first round names the new form in a window, which holds the meadow
    };
    for (const Case c : {Case{1, true}, Case{2, false}, Case{3, false}}) {
        SCOPED_TRACE("round " + std::to_string(c.round));
        restart();
        writeSave({{"numstart", Value(5)},
                   {"tutorialstate", Value(10)},
                   {"round", Value(c.round)},
                   {"exp", Value(95)}, // a cabbage away from level 2
                   {"currentnum", Value(3)},
                   {"patnum", Value(3)}});
        startOnMeadow();
        feedCabbage();
        ASSERT_TRUE(data().levelUp());
        EXPECT_NE(child(tag::TouchBlocker), nullptr) << "nothing is touched during the show";
        auto* bar = dynamic_cast<stage::ProgressTimer*>(child(tag::AffectionBar));
        ASSERT_NE(bar, nullptr);
        std::vector<float> afterShow; // the bar from the moment the new level counts
        for (int i = 0; i < 8 * 60 && (data().levelUp() || game()->getRabbit()->getState() == LevelUp); ++i) {
            Headless::frames(1);
            if (!data().levelUp()) {
                afterShow.push_back(bar->getPercentage());
            }
        }
        Headless::wait(0.6);
        ASSERT_FALSE(afterShow.empty());
        // The bar starts again from empty and fills up to the new level's share; it never runs down.
        EXPECT_LT(afterShow.front(), 0.5f * data().getExpPer() + 1e-3f);
        for (std::size_t i = 1; i < afterShow.size(); ++i) {
            EXPECT_GE(afterShow[i] + 1e-3f, afterShow[i - 1]) << "frame " << i;
        }
        EXPECT_NEAR(bar->getPercentage(), data().getExpPer(), 1e-3);
        Headless::wait(1.5); // whatever pops up after the show has popped up
        ASSERT_FALSE(data().levelUp());
        EXPECT_EQ(data().getRound(), c.round) << "a level-up within the round";
        if (c.evolutionWindow) {
            ASSERT_NE(child(tag::MessageWindow), nullptr);
            EXPECT_NE(child(tag::TouchBlocker), nullptr) << "the window holds the meadow";
            tapOk();
        } else {
            EXPECT_EQ(child(tag::MessageWindow), nullptr) << "no evolution window after the first round";
        }
        EXPECT_EQ(child(tag::TouchBlocker), nullptr) << "the show is over: the meadow is the player's";
        const int pats = data().getPatNum();
        patRabbit();
        EXPECT_EQ(data().getPatNum(), pats - 1) << "a tap on the rabbit is a pat again";
    }
}

TEST_F(MeadowTurns, TheEmptyMeadowsAdWindowComesBackNoSoonerThanItsPeriod) {
    startOnEmptyMeadow({{"exp", Value(0)}, {"patnum", Value(0)}});
    // The periods are counted from the meadow's start; the window itself does not stop the count.
    struct Step {
        double wait;  // seconds from the previous step
        bool window;  // a tap on the rabbit then opens the ad window
    };
    const Step steps[] = {
        {0, true},      // at once: nothing to eat, nothing to pat
        {590, false},   // 590 s: not yet
        {11, true},     // 601 s: its turn again
        {589, false},   // 1190 s: the next period is counted from 600 s on, not yet
        {11, true},     // 1201 s
        {5, false},     // and once in each period, however often the rabbit is tapped
    };
    double at = 0;
    for (const Step& s : steps) {
        at += s.wait;
        SCOPED_TRACE("at " + std::to_string(at) + " s");
        Headless::wait(s.wait);
        patRabbit();
        EXPECT_EQ(child(tag::AdWindow) != nullptr, s.window);
        if (child(tag::AdWindow)) {
            Headless::wait(1.3); // popped up
            tapShown("close.png");
            Headless::frames(1);
            ASSERT_EQ(child(tag::AdWindow), nullptr);
        }
    }
}

} // namespace
