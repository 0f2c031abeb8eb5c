/*
 * Starts the meadow from a chosen save, taps the rabbit or a window's button, and checks which
 * window is open and what the answer changed. Results are read from several places: the child
 * nodes by tag, the game data in memory, data.plist on disk, and the recorded service calls and
 * sounds. The windows depend on one another, since an open prompt holds the ad window back and a
 * pending level-up suppresses both the share offer and the ad window. Tests that loop over cases
 * restart the game and remove the save between passes, so one answer cannot leak into the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "MeadowFixture.h"

using stage::Headless;
using stage::Value;

namespace {
// The text runs up to the hash sign; the tag, a space and the link are added from the settings
// where it is compared.
const char* const kShareText = "うさぎ育成のためにちょっとお邪魔します！ゆるかわ？きもかわ？よくわからん！"
                               "【無料育成ゲーム】 #";
} // namespace

/// The meadow after the tutorial, with nothing on it to eat and nothing growing, so that every tap on
/// the rabbit is a pat and nothing but the windows under test opens.
class Prompts : public MeadowFixture {
protected:
    void startWith(stage::ValueMap save) { startOnEmptyMeadow(std::move(save)); }
    // With pats left this spends one. With none left on an empty meadow it is what calls up the ad
    // window. The extra frame lets the game act on the tap.
    void patRabbit() {
        tapAt(inside(game()->getRabbit()));
        Headless::frames(1);
    }
    /// Waits for the level-up show to end in its evolution window and presses OK.
    void dismissEvolution() {
        // Polls for at most 8 seconds at 60 frames a second and stops as soon as the window
        // appears, so the length of the show need not be known.
        for (int i = 0; i < 8 * 60 && !child(tag::MessageWindow); ++i) {
            Headless::frames(1);
        }
        // A failed ASSERT leaves this helper but not the calling test, which carries on with its
        // own checks.
        ASSERT_NE(child(tag::MessageWindow), nullptr);
        tapOk();
        ASSERT_EQ(child(tag::MessageWindow), nullptr);
    }
    // Reads the file afresh on every call, so a match proves that the value was written to disk
    // and not just held in memory.
    stage::ValueMap savedFile() const { return stage::Plist::readDictionary(data_.path() + "/data.plist"); }
    stage::Node* child(int tagValue) const { return game()->getChildByTag(tagValue); }
    // Looks anywhere in the list, because pats and other events may have added sounds of their
    // own.
    bool btnSoundPlayed() const {
        const auto played = effectsPlayed();
        return std::find(played.begin(), played.end(), "btn.mp3") != played.end();
    }
    static bool centreIconsShown() {
        return NendIconModule::state().asValueMap().at("center").asValueMap().at("shown").asBool();
    }
};

// --- the review prompt -------------------------------------------------------------------------------

TEST_F(Prompts, ReviewPromptFromLevelSixAtEveryCreationUntilAnswered) {
    struct Case {
        int exp;
        bool answered;
        bool shown;
    };
    // Level 6 begins at 2900 affection.
    for (const Case c : {Case{2899, false, false}, Case{2900, false, true}, Case{20000 - 1, false, true},
                         Case{2900, true, false}}) {
        SCOPED_TRACE(c.exp);
        startWith({{"exp", Value(c.exp)}, {"reviewflg", Value(c.answered)}});
        // The first two cases sit on either side of the threshold: 2899 is still level 5 and shows
        // nothing, 2900 shows the prompt. The last one repeats 2900 with the flag set and stays
        // quiet.
        EXPECT_EQ(child(tag::ReviewWindow) != nullptr, c.shown);
        restart();
    }
    // Not answered: the next creation of the meadow asks again.
    startWith({{"exp", Value(3000)}});
    ASSERT_NE(child(tag::ReviewWindow), nullptr);
    restart();
    // No new save is given here, so the meadow comes up from the unanswered one left by the start
    // above.
    startOnMeadow();
    EXPECT_NE(child(tag::ReviewWindow), nullptr);
    EXPECT_EQ(child(tag::TouchBlocker), nullptr); // it neither blocks nor dims the meadow
    EXPECT_EQ(child(tag::DimOverlay), nullptr);
}

TEST_F(Prompts, EitherReviewAnswerSetsTheFlagOnlyYesOpensTheStore) {
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes);
        startWith({{"exp", Value(3000)}});
        ASSERT_NE(child(tag::ReviewWindow), nullptr);
        tapShown(yes ? "yes.png" : "no.png");
        Headless::frames(1);
        EXPECT_EQ(child(tag::ReviewWindow), nullptr);
        EXPECT_TRUE(data().getReviewFlg());
        // The flag has to reach the disk with the answer itself; the second start below depends on
        // it.
        EXPECT_TRUE(savedFile().at("reviewflg").asBool());
        EXPECT_TRUE(btnSoundPlayed());
        const auto reviews = services_->callsTo("showReview");
        if (yes) {
            ASSERT_EQ(reviews.size(), 1u);
            EXPECT_EQ(reviews[0].args, stage::ValueVector{Value(usagi::settings::kPackageId)});
        } else {
            EXPECT_TRUE(reviews.empty());
        }
        restart();
        services_->clearCalls();
        // This start reads the save written by the answer, so it shows that the flag survives a
        // restart after yes and after no.
        startOnMeadow();
        EXPECT_EQ(child(tag::ReviewWindow), nullptr);
        restart();
        services_->clearCalls();
        // Removes the answered flag, which would otherwise keep the prompt away in the next pass.
        std::filesystem::remove(data_.path() + "/data.plist");
    }
}

// --- the share prompt --------------------------------------------------------------------------------

TEST_F(Prompts, ShareOfferComesWithTheLastPatOfTheFirstRoundOncePerLevel) {
    struct Case {
        const char* what;
        int exp;
        int round;
        // The offer needs a level above this number. Level 3 against 2 is offered, level 3 against
        // 3 is not.
        int tweetLevel;
        // The offer comes when the count falls from 1 to 0. Starting with 2, the pat leaves 1 and
        // nothing opens.
        int pats;
        bool offered;
    };
    // A pat adds at most 20 × level + 20, so none of these fill the bar unless the case says so.
    for (const Case c : {
             Case{"level 2 with a new save's tweet level 2", 100, 1, 2, 1, false},
             Case{"level 3: the first offer", 400, 1, 2, 1, true},
             Case{"level 3 once offered", 400, 1, 3, 1, false},
             Case{"level 4 after two level-ups without an offer", 900, 1, 2, 1, true},
             Case{"not the last pat", 400, 1, 2, 2, false},
             Case{"second round", 400, 2, 2, 1, false},
             Case{"the last pat fills the bar", 1699, 1, 2, 1, false},
         }) {
        SCOPED_TRACE(c.what);
        startWith({{"exp", Value(c.exp)},
                   {"round", Value(c.round)},
                   {"tweetlevel", Value(c.tweetLevel)},
                   {"patnum", Value(c.pats)}});
        patRabbit();
        EXPECT_EQ(data().getPatNum(), c.pats - 1);
        EXPECT_EQ(child(tag::ShareWindow) != nullptr, c.offered);
        // An offer raises the stored number by one and does not jump to the current level: at
        // level 4 with 2 stored it becomes 3.
        const int tweetLevel = c.tweetLevel + (c.offered ? 1 : 0);
        EXPECT_EQ(data().getTweetLevel(), tweetLevel);
        EXPECT_EQ(savedFile().at("tweetlevel").asInt(), tweetLevel);
        restart();
        std::filesystem::remove(data_.path() + "/data.plist");
    }
}

TEST_F(Prompts, AfterALevelUpOnTheLastPatTheOfferComesAtALaterLastPat) {
    startWith({{"exp", Value(1699)}, {"patnum", Value(1)}});
    patRabbit();
    // The pat took the affection from 1699 over the end of level 4. The level-up is now pending,
    // and it takes precedence over the offer.
    ASSERT_TRUE(data().levelUp());
    EXPECT_EQ(child(tag::ShareWindow), nullptr);
    dismissEvolution();
    ASSERT_EQ(data().getLevel(), 5);
    // The game clock is moved directly, and the frames after it let the meadow notice and hand
    // back the pat.
    Headless::clockAdvance(3000); // one pat back
    Headless::frames(2);
    ASSERT_EQ(data().getPatNum(), 1);
    patRabbit();
    EXPECT_NE(child(tag::ShareWindow), nullptr);
    // The suppressed offer left the number at the new save's 2, so this first real offer makes it
    // 3 although the level is 5.
    EXPECT_EQ(data().getTweetLevel(), 3);
}

TEST_F(Prompts, SharingRefillsThePatsAndHandsOverTheLevelsPicture) {
    startWith({{"exp", Value(900)}, {"patnum", Value(1)}});
    ASSERT_EQ(data().getLevel(), 4);
    patRabbit();
    ASSERT_NE(child(tag::ShareWindow), nullptr);
    tapShown("yes.png");
    Headless::frames(1);
    EXPECT_EQ(child(tag::ShareWindow), nullptr);
    // The pat that brought the offer had brought the count to 0, so sharing restores the full 3.
    EXPECT_EQ(data().getPatNum(), 3);
    EXPECT_EQ(savedFile().at("patnum").asInt(), 3);
    const auto shares = services_->callsTo("openTweetDialog");
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(shares[0].args[0].asString(),
              std::string(kShareText) + usagi::settings::kShareHashtag + " " + usagi::settings::kShareUrl);
    const std::string path = shares[0].args[1].asString();
    // Just the end of the path is compared, as the folder before it depends on where the program
    // runs. 900 affection is level 4, hence share_4.
    EXPECT_TRUE(path.ends_with("/share/share_4.jpg")) << path;
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
    EXPECT_TRUE(stage::Log::contains("filepath " + path));
    // The hands show the refill on the next frame.
    Headless::frames(1);
    for (const auto& hand : child(tag::Hands)->getChildren()) {
        EXPECT_EQ(hand->getColor(), stage::Color3B::white());
    }
}

TEST_F(Prompts, DecliningTheShareKeepsThePatsSpent) {
    startWith({{"exp", Value(900)}, {"patnum", Value(1)}});
    patRabbit();
    ASSERT_NE(child(tag::ShareWindow), nullptr);
    // The meadow still takes taps outside the window's buttons.
    Headless::tap(384, 200);
    Headless::frames(1);
    EXPECT_NE(child(tag::ShareWindow), nullptr);
    tapShown("no.png");
    Headless::frames(1);
    EXPECT_EQ(child(tag::ShareWindow), nullptr);
    // The one pat was spent before the offer appeared, and declining gives nothing back.
    EXPECT_EQ(data().getPatNum(), 0);
    EXPECT_TRUE(services_->callsTo("openTweetDialog").empty());
    EXPECT_TRUE(btnSoundPlayed());
}

// --- the recommendation button -----------------------------------------------------------------------

TEST_F(Prompts, RecommendationButtonHangsTopRightAndOpensOurStorePageSilently) {
    startWith({{"exp", Value(0)}});
    stage::Node* menu = child(tag::RecommendButton);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->getLocalZOrder(), tag::RecommendButton);
    // This works out to 768 - 109.71 - 20, about 638.29; the tolerance covers float rounding.
    EXPECT_NEAR(menu->getPosition().x, 768 - 50 * (768.0f / 350) - 20, 0.01);
    EXPECT_NEAR(menu->getPosition().y, 1014, 0.01);
    tapShown("osusume.png");
    Headless::frames(1);
    const auto urls = services_->callsTo("openUrl");
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0].args, stage::ValueVector{Value(usagi::settings::kStorePageUrl)});
    EXPECT_FALSE(btnSoundPlayed());
}

// --- the ad window -----------------------------------------------------------------------------------

TEST_F(Prompts, EmptyMeadowOpensTheAdWindowOncePerTenMinutes) {
    startWith({{"exp", Value(0)}, {"patnum", Value(0)}});
    patRabbit(); // no pat left, nothing to eat
    ASSERT_NE(child(tag::AdWindow), nullptr);
    EXPECT_NE(child(tag::TouchBlocker), nullptr);
    EXPECT_EQ(child(tag::DimOverlay), nullptr);
    // The icons are drawn by a separate module and not as children of the window, so their state
    // is asked for apart from the node checks.
    EXPECT_FALSE(centreIconsShown());
    Headless::wait(1.1);
    EXPECT_NE(child(tag::DimOverlay), nullptr);
    EXPECT_FALSE(centreIconsShown()); // still popping up
    // The steps of the opening are pinned in time: the dimming is there by 1.1 s, while the icons
    // wait until the window is up, between 1.1 and 1.3 s.
    Headless::wait(0.2);
    EXPECT_TRUE(centreIconsShown());
    EXPECT_FLOAT_EQ(child(tag::AdWindow)->getScale(), 1.0f);

    tapShown("close.png");
    Headless::frames(1);
    EXPECT_EQ(child(tag::AdWindow), nullptr);
    EXPECT_EQ(child(tag::DimOverlay), nullptr);
    EXPECT_EQ(child(tag::TouchBlocker), nullptr);
    EXPECT_FALSE(centreIconsShown());
    EXPECT_TRUE(btnSoundPlayed());
    // Opened by a pat, the window just closes. The same button ends the program when the back key
    // opened it.
    EXPECT_FALSE(stage::Director::getInstance()->isEnded());

    patRabbit();
    EXPECT_EQ(child(tag::AdWindow), nullptr);
    // 601 seconds pass the ten-minute limit by one.
    Headless::wait(601);
    patRabbit();
    EXPECT_NE(child(tag::AdWindow), nullptr);
}

TEST_F(Prompts, PromotionButtonOpensOurStorePageAndClosesTheWindowSilently) {
    startWith({{"exp", Value(0)}, {"patnum", Value(0)}});
    patRabbit();
    Headless::wait(1.3);
    tapShown("w_z_b.png");
    Headless::frames(1);
    EXPECT_EQ(child(tag::AdWindow), nullptr);
    EXPECT_EQ(child(tag::DimOverlay), nullptr);
    EXPECT_EQ(child(tag::TouchBlocker), nullptr);
    EXPECT_FALSE(centreIconsShown());
    const auto urls = services_->callsTo("openUrl");
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0].args, stage::ValueVector{Value(usagi::settings::kStorePageUrl)});
    EXPECT_FALSE(btnSoundPlayed());
}

TEST_F(Prompts, ALevelUpPendingOnTheEmptiedMeadowUsesUpTheAdWindowsTurn) {
    // 95 affection is 5 short of level 2, and the single cabbage is the last food, so one meal
    // empties the meadow and fills the bar together.
    startWith({{"exp", Value(95)}, {"patnum", Value(0)}, {"currentnum", Value(1)}});
    ASSERT_EQ(cabbagesShown(), 1);
    feedCabbage(); // the last food, and the bar is full
    EXPECT_EQ(child(tag::AdWindow), nullptr);
    dismissEvolution();
    ASSERT_EQ(data().getLevel(), 2);
    // There are still no pats and no food, so this would open the window if its turn had not been
    // used up by the level-up.
    patRabbit();
    EXPECT_EQ(child(tag::AdWindow), nullptr);
}

TEST_F(Prompts, TheEmptyMeadowsAdWindowWaitsForAnOpenPromptsAnswer) {
    startWith({{"exp", Value(0)}, {"patnum", Value(0)}});
    // Opened directly, so no pat or level has to be arranged for it.
    game()->showTweetWindow();
    patRabbit();
    EXPECT_EQ(child(tag::AdWindow), nullptr) << "not over the share prompt";
    tapShown("no.png");
    ASSERT_EQ(child(tag::ShareWindow), nullptr);
    // An open prompt merely postpones the window, whereas a level-up uses up its turn, so the same
    // tap works right after the answer.
    patRabbit();
    EXPECT_NE(child(tag::AdWindow), nullptr) << "its turn was kept";
}

TEST_F(Prompts, BackKeyOnTheMeadowOpensTheAdWindowWhoseCloseButtonEndsTheProgram) {
    startWith({{"exp", Value(0)}});
    Headless::keyBack();
    Headless::frames(1);
    ASSERT_NE(child(tag::AdWindow), nullptr);
    Headless::wait(1.3);
    ASSERT_TRUE(centreIconsShown());
    tapShown("close.png");
    Headless::frames(1);
    // The log line tells which way the program ended; the double back key leaves a different one.
    EXPECT_TRUE(stage::Log::contains("==end 4"));
    EXPECT_TRUE(stage::Director::getInstance()->isEnded());
    EXPECT_FALSE(centreIconsShown());
    EXPECT_TRUE(Headless::dump()["ended"].get<bool>());
}

TEST_F(Prompts, BackKeyTwiceEndsTheProgramFromTheAdWindow) {
    startWith({{"exp", Value(0)}});
    Headless::keyBack();
    Headless::frames(1);
    EXPECT_FALSE(stage::Director::getInstance()->isEnded());
    // The second press comes one frame after the window opened, so it has to work while the window
    // is still growing.
    Headless::keyBack();
    Headless::frames(1);
    EXPECT_TRUE(stage::Log::contains("end ========== 2"));
    EXPECT_TRUE(stage::Director::getInstance()->isEnded());
}

TEST_F(Prompts, WithSoundOffTheWindowButtonsAreSilent) {
    stage::UserDefault::getInstance().setIntegerForKey("keysound", 0);
    stage::UserDefault::getInstance().flush();
    // 3000 affection brings up the review prompt and 0 pats prepare the ad window, so one start
    // covers the buttons of both.
    startWith({{"exp", Value(3000)}, {"patnum", Value(0)}});
    tapShown("no.png"); // the review prompt
    Headless::frames(1);
    // The prompt has to be gone first, because the ad window does not open over it.
    ASSERT_TRUE(data().getReviewFlg());
    patRabbit();
    Headless::wait(1.3);
    tapShown("close.png");
    Headless::frames(1);
    ASSERT_EQ(child(tag::AdWindow), nullptr);
    EXPECT_TRUE(effectsPlayed().empty());
}
