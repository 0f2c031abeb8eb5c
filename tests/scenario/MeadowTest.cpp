/*
 * Plays the meadow scene headlessly, from the splash and opening to single saves set up for one
 * rule, and checks saved data, labels, nodes and sounds. A test writes a save, builds the scene,
 * then moves time on in steps of a sixtieth of a second while it taps, shakes or presses back. The
 * save has to be written before the scene is built, and a test that builds the scene again calls
 * restart() first, after which node pointers must be fetched anew. Foods and the rabbit move by
 * running actions, so tests that depend on a position stop those actions first.
 */
#include <gtest/gtest.h>

#include "MeadowFixture.h"
#include "Opening.h"
#include "Splash.h"
#include "stage/scene/LayerColor.h"

using stage::Headless;
using stage::Value;
using stage::Vec2;

namespace {
// Message i appears at tutorial state 2i, and its OK button moves the state to 2i + 1. The third
// text, index 2, is thus seen at state 4 and leaves state 5. The strings are compared whole, so a
// changed line break in the game's text fails the tests.
const char* const kMessages[] = {
    "うさぎのお手伝い、ありがとうございます！\nそれではうさぎの成長のために、捕食の手伝いをお願いします！\n\n"
    "まずはキャベツをタッチしてみてください！",
    "キャベツを食べましたね！\nご飯を食べると親密度がUPします。現在の親密度は左上のバーで確認できますよ。\n\n"
    "今度はうさぎをタッチしてみましょう！",
    "親密度が大きくUPしましたね！\nうさぎをタッチすると撫でることが出来、親密度も大幅UP！\n\n"
    "次は親密度をMAXにしてみましょう！",
    "なんとうさぎが進化しました！これでうさぎは夢に一歩近づきましたね！\nさぁ、この姿のうちに親密度を上げてみ"
    "ましょう！"
    "\n\nうさぎの姿はランダムで開放された進化姿になるのでご注意ください！",
    "親密度がさっきよりUPしました！\n進化後の姿だと親密度UPにボーナスが付くのです！どんどん進化させてうさぎの"
    "夢を叶えちゃい"
    "ましょう！\n\nお得情報！\n…実はスマホを振ると…！？"};
} // namespace

// Adds the helpers for tutorial states, message windows and repeated meals to what MeadowFixture
// offers.
class Meadow : public MeadowFixture {
protected:
    /// Waits (at most `seconds`) for a message window and returns its text.
    std::string awaitWindow(double seconds = 2.0) {
        // Polls once a frame and stops at the first text found: the default 2.0 s allows 120
        // frames, 4.0 s allows 240. The text can be read while the window still has scale zero, so
        // a return from here does not mean that the window has popped up.
        for (int i = 0; i < static_cast<int>(seconds * 60) && windowText().empty(); ++i) {
            Headless::frames(1);
        }
        // Empty after a timeout, so the caller's comparison fails instead of the test hanging.
        return windowText();
    }
    // The two keys set here replace any the caller passed in `more`. The saved start count of 1 is
    // raised by the build that follows, so a test sees 2 after this call.
    void startAtState(int tutorial, stage::ValueMap more = {}) {
        more["tutorialstate"] = Value(tutorial);
        more["numstart"] = Value(1);
        writeSave(more);
        startOnMeadow();
    }
    /// Feeds cabbages until a level-up is pending (at most `meals`).
    void feedUntilLevelUp(int meals) {
        // The condition is checked before each meal, so no cabbage is eaten once a level-up is
        // pending, and none at all if one is pending on entry.
        for (int i = 0; i < meals && !data().levelUp(); ++i) {
            feedCabbage();
        }
        // A failed ASSERT in a helper returns from the helper alone; the calling test goes on and
        // its later checks may fail too.
        ASSERT_TRUE(data().levelUp());
    }
};

// Even tutorial states show a message and odd ones wait for the player: a meal leads from 1 to 2,
// a pat from 3 to 4, a level-up from 5 to 6 and another meal from 7 to 8.
TEST_F(Meadow, FirstStartGoesThroughTheOpeningAndTheWholeTutorial) {
    start({});
    // Splash and fade take 2.0 s together; the other 0.3 s is margin for the scene change.
    Headless::wait(2.3); // splash 1.5 s, fade 0.5 s
    ASSERT_NE(stage::Director::getInstance()->getStageScene(), nullptr);
    EXPECT_NE(
        dynamic_cast<Opening*>(stage::Director::getInstance()->getStageScene()->getChildren().front().get()),
        nullptr);
    Headless::tap(735, 155); // SKIP
    Headless::wait(0.7);
    ASSERT_NE(game(), nullptr);
    EXPECT_EQ(data().getNumStart(), 1);
    EXPECT_EQ(cabbagesShown(), 1) << "one cabbage while the tutorial asks for the first meal";

    EXPECT_EQ(awaitWindow(), kMessages[0]);
    // The window pops up after a second: meanwhile it is a dot, touches are already blocked and its
    // OK button answers no tap, not even one where the dot's own corner would map the screen.
    stage::Node* window = game()->getChildByTag(tag::MessageWindow);
    EXPECT_FLOAT_EQ(window->getScale(), 0.0f);
    EXPECT_NE(game()->getChildByTag(tag::TouchBlocker), nullptr);
    Headless::tap(12, 12);
    EXPECT_EQ(data().getTutorialState(), 0) << "an unseen window was closed";
    tapOk();
    EXPECT_EQ(data().getTutorialState(), 1);
    EXPECT_EQ(windowText(), "");
    EXPECT_EQ(cabbagesShown(), 1);

    feedCabbage();
    EXPECT_EQ(data().getTutorialState(), 2);
    // 600 s back at one cabbage a minute makes ten owed. The clock may move on during the meal,
    // hence the tolerance of two seconds.
    EXPECT_NEAR(static_cast<double>(data().getLastSpawnTime()),
                static_cast<double>(stage::Clock::now() - 600), 2)
        << "ten minutes of cabbages are owed";
    EXPECT_EQ(awaitWindow(), kMessages[1]);
    tapOk();
    ASSERT_EQ(data().getTutorialState(), 3);

    // Longer than the wait for a spawn check, with ten cabbages already owed, so an empty meadow
    // here comes from the tutorial state and not from the clock.
    Headless::wait(4.5);
    EXPECT_EQ(cabbagesShown(), 0) << "no cabbage grows before the first pat";
    tapAt(inside(game()->getRabbit()));
    EXPECT_EQ(data().getTutorialState(), 4);
    EXPECT_EQ(data().getPatNum(), 2);
    EXPECT_EQ(awaitWindow(), kMessages[2]);
    tapOk();
    ASSERT_EQ(data().getTutorialState(), 5);

    Headless::wait(2.5);
    // Shown and counted cabbages differ at this state: six stand on the meadow while the data
    // holds eight. At state 9 the same eight are all shown.
    EXPECT_EQ(cabbagesShown(), 6) << "ten minutes' worth, up to eight counted";
    EXPECT_EQ(data().getCurrentNum(), 8);

    // Six meals are the limit because six cabbages are shown. The meal and the pat so far give 12
    // + 40 = 52 points, and level 2 begins at 100, so four or five more meals of 12 are enough.
    feedUntilLevelUp(6);
    Headless::wait(3.6); // the show
    EXPECT_EQ(data().getLevel(), 2);
    EXPECT_EQ(data().getTutorialState(), 6);
    EXPECT_EQ(awaitWindow(), kMessages[3]) << "the tutorial's own message, not the evolution window";
    tapOk();
    ASSERT_EQ(data().getTutorialState(), 7);

    // Step 7 waits for the bar to move; meanwhile the rabbit keeps its form.
    const float formTimer = game()->getFormTimer();
    const int form = game()->getRabbit()->getCurrentView();
    // A form change is due after ten seconds, so eleven would reveal a timer that still runs. The
    // timer is compared exactly because it must not advance at all.
    Headless::wait(11);
    EXPECT_EQ(game()->getFormTimer(), formTimer);
    EXPECT_EQ(game()->getRabbit()->getCurrentView(), form);
    EXPECT_EQ(windowText(), "");

    feedCabbage();
    EXPECT_EQ(data().getTutorialState(), 8);
    EXPECT_EQ(awaitWindow(), kMessages[4]);
    tapOk();
    EXPECT_EQ(data().getTutorialState(), 9);
    // Time for a sixth message to appear if the finished tutorial still produced one.
    Headless::wait(2);
    EXPECT_EQ(windowText(), "");
}

TEST_F(Meadow, ALevelUpEndsInTheEvolutionWindowWithTheFormsName) {
    // One cabbage is worth 12 here: 95 + 12 = 107 passes the 100 points of level 1, and the label
    // then shows the 7 left over out of the 300 for level 2.
    startAtState(9, {{"exp", Value(95)}, {"currentnum", Value(3)}});
    ASSERT_EQ(cabbagesShown(), 3);
    feedCabbage();
    ASSERT_TRUE(data().levelUp());
    EXPECT_NE(game()->getChildByTag(tag::TouchBlocker), nullptr);
    // The meal only marks the level-up as pending; the rabbit enters its LevelUp state in the
    // frames after it.
    Headless::frames(2);
    EXPECT_EQ(game()->getRabbit()->getState(), LevelUp);
    // The window follows the level-up show, which outlasts the default two seconds, hence the
    // longer limit.
    EXPECT_EQ(awaitWindow(4.0), "筋力強化うさぎに進化した!");
    EXPECT_EQ(game()->getRabbit()->getCurrentView(), 2);
    EXPECT_FALSE(data().levelUp());
    EXPECT_EQ(labelText(tag::AffectionLabel), "親密度    7／300");
    tapOk();
    // Closing the evolution window moves the tutorial state on as well, from 9 to 10, so a
    // finished tutorial is not always stored as exactly 9.
    EXPECT_EQ(data().getTutorialState(), 10);
    EXPECT_EQ(game()->getChildByTag(tag::TouchBlocker), nullptr);
    EXPECT_EQ(game()->getChildByTag(tag::DimOverlay), nullptr);
}

TEST_F(Meadow, AMealEndingUnderAWindowLeavesTheMeadowBlocked) {
    startAtState(1);
    ASSERT_EQ(cabbagesShown(), 1);
    feedCabbage(); // the meal ends (and opens touches) while message 2 pops up
    EXPECT_EQ(awaitWindow(), kMessages[1]);
    // Gives the meal time to end while the window is up. The blocker must survive that end, or
    // taps would reach the rabbit and the buttons behind the window.
    Headless::wait(1.3);
    EXPECT_NE(game()->getChildByTag(tag::TouchBlocker), nullptr);
    tapAt(inside(game()->getRabbit()));
    EXPECT_EQ(data().getPatNum(), 3) << "a tap under the window patted the rabbit";
    const Vec2 sound = game()->getChildByTag(tag::SoundButton)->getPosition();
    Headless::tap(sound.x, sound.y);
    // The default of 1 means that a setting never written reads as sound on; a tap that got
    // through would have stored 0.
    EXPECT_EQ(stage::UserDefault::getInstance().getIntegerForKey("keysound", 1), 1);
    tapOk();
    EXPECT_EQ(data().getTutorialState(), 3);
    EXPECT_EQ(game()->getChildByTag(tag::TouchBlocker), nullptr);
}

TEST_F(Meadow, AWindowPopsUpOneSecondAfterItBlocksTheMeadow) {
    startAtState(9, {{"exp", Value(150)}});
    const std::uint64_t start = frame();
    game()->showEvoWindow();
    stage::Node* window = game()->getChildByTag(tag::MessageWindow);
    ASSERT_NE(window, nullptr);
    EXPECT_NE(game()->getChildByTag(tag::TouchBlocker), nullptr);
    // The dim overlay marks the moment of the pop-up. Time is read from frame() and not from the
    // number of passes, because the tap is what moves time on in this loop; the limit of 120
    // frames ends it if the overlay never comes.
    while (!game()->getChildByTag(tag::DimOverlay) && frame() - start < 120) {
        EXPECT_FLOAT_EQ(window->getScale(), 0.0f);
        Headless::tap(12, 12); // where an identity in place of the dot's inverse would put the OK button
        ASSERT_NE(game()->getChildByTag(tag::MessageWindow), nullptr) << "closed unseen";
    }
    EXPECT_NEAR(static_cast<double>(frame() - start), 60, 2);
    // The growth from zero to full size has to be over within these 13 frames.
    Headless::frames(13);
    EXPECT_FLOAT_EQ(window->getScale(), 1.0f);
}

TEST_F(Meadow, ARestartAtStepSevenWaitsForTheBarToMove) {
    // The saved 150 points fill the bar during set-up. That first change must not count as the
    // player's, or step 7 would end before a meal.
    startAtState(7, {{"exp", Value(150)}, {"currentnum", Value(2)}});
    Headless::wait(2);
    EXPECT_EQ(data().getTutorialState(), 7) << "the set-up's bar counted as a change";
    EXPECT_EQ(windowText(), "");
    feedCabbage();
    EXPECT_EQ(data().getTutorialState(), 8);
}

TEST_F(Meadow, TheRoundNamesItsLabelAndItsMeadow) {
    const struct {
        int round;
        const char* label;
        const char* background;
    } table[] = {
        {1, "", "background0.jpg"}, {2, "2周目", "background1.jpg"}, {5, "5周目", "background0.jpg"}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.round);
        // A label that does not exist reads as empty text, so round 1 is checked twice: the text
        // is empty and the node itself is absent.
        startAtState(9, {{"round", Value(row.round)}, {"reviewflg", Value(true)}});
        EXPECT_EQ(labelText(tag::RoundLabel), row.label);
        EXPECT_EQ(game()->getChildByTag(tag::RoundLabel) != nullptr, row.round > 1);
        auto* meadow = dynamic_cast<stage::Sprite*>(game()->getChildByTag(tag::Background));
        ASSERT_NE(meadow, nullptr);
        EXPECT_EQ(meadow->getFileName(), row.background);
        // Takes the scene down so that the next row starts from its own save.
        restart();
    }
}

TEST_F(Meadow, TheScreenFlashDarkensAndBlinksForTwoPointSevenSeconds) {
    startAtState(9);
    stage::NotificationCenter::getInstance()->postNotification("screenflash");
    // Looked up with no frame in between: the notification is handled inside the post call.
    auto* flash = dynamic_cast<stage::Sprite*>(game()->getChildByTag(tag::ScreenFlash));
    ASSERT_NE(flash, nullptr);
    EXPECT_EQ(flash->getBlendFunc(), stage::BlendFunc::multiply());
    EXPECT_EQ(flash->getColor(), stage::Color3B::gray());
    EXPECT_EQ(flash->getContentSize(), stage::Size(768, 1024));
    int changes = 0;
    bool shown = flash->isVisible();
    // 2.7 s are 162 frames. The flash must still be there after these 160 and be gone after five
    // more, which brackets its end.
    for (int i = 0; i < 160; ++i) {
        Headless::frames(1);
        // The lookup by tag has to come first: `flash` is a plain pointer and must not be read
        // once the game has removed the sprite.
        if (game()->getChildByTag(tag::ScreenFlash) && flash->isVisible() != shown) {
            shown = !shown;
            ++changes;
        }
    }
    // Ten blinks are twenty changes of visibility; two may fall outside the sampled frames.
    EXPECT_GE(changes, 18) << "ten blinks";
    EXPECT_NE(game()->getChildByTag(tag::ScreenFlash), nullptr);
    Headless::frames(5);
    EXPECT_EQ(game()->getChildByTag(tag::ScreenFlash), nullptr);
}

TEST_F(Meadow, LeavingTheStageEndsEverySubscription) {
    startAtState(9);
    for (const char* name : {"levelup", "screenflash", "touchenabled", "bookclose"}) {
        // Exactly one observer for each name, so a double subscription fails here too.
        EXPECT_EQ(stage::NotificationCenter::getInstance()->observerCount(name), 1) << name;
    }
    // Kept alive, as a scene may outlive its turn on the stage: leaving alone must end them.
    stage::RefPtr<stage::Scene> old(stage::Director::getInstance()->getStageScene());
    // The new scene takes over in a later frame, hence the two frames before the counts are read.
    stage::Director::getInstance()->replaceScene(stage::Scene::create());
    Headless::frames(2);
    ASSERT_NE(stage::Director::getInstance()->getStageScene(), old.get());
    for (const char* name : {"levelup", "screenflash", "touchenabled", "bookclose"}) {
        EXPECT_EQ(stage::NotificationCenter::getInstance()->observerCount(name), 0) << name;
    }
}

TEST_F(Meadow, PatsNeedTheFirstMealAndAFoodOverTheRabbitFeedsAndPats) {
    startAtState(1);
    Rabbit* rabbit = game()->getRabbit();
    // Without this the rabbit's walk would carry it away from the position set next. The cabbage
    // is moved well clear so that the tap can reach the rabbit alone.
    rabbit->stopAllActions();
    rabbit->setPosition(384, 256);
    game()->foodInSlot(0)->stopAllActions();
    game()->foodInSlot(0)->setPosition(650, 600);
    tapAt(inside(rabbit));
    Headless::wait(2);
    EXPECT_EQ(data().getPatNum(), 3) << "no pat before the first meal";
    EXPECT_EQ(audio().playCount("naderu.mp3"), 0);

    restart();
    startAtState(9, {{"currentnum", Value(1)}});
    // The restart discarded the earlier scene, so the pointer is fetched again.
    rabbit = game()->getRabbit();
    rabbit->stopAllActions();
    rabbit->setPosition(384, 400);
    Food* cabbage = game()->foodInSlot(0);
    cabbage->stopAllActions();
    cabbage->setPosition(384, 410);
    const Vec2 p = inside(cabbage);
    // The test means nothing unless the tapped point lies on both the cabbage and the rabbit, so
    // that is checked first.
    ASSERT_TRUE(rabbit->getBoundingBox().containsPoint(p));
    tapAt(p);
    EXPECT_EQ(game()->foodInSlot(0), nullptr);
    EXPECT_EQ(data().getCurrentNum(), 0);
    EXPECT_EQ(data().getPatNum(), 2);
    // The save has no points, so the total is one cabbage, 12, plus one pat, 40.
    EXPECT_EQ(data().getExp(), 12 + 40);
    // The pat cut the meal short: its own "touchenabled" is what opens the meadow again.
    Headless::wait(2);
    EXPECT_EQ(game()->getChildByTag(tag::TouchBlocker), nullptr);
}

TEST_F(Meadow, NoCabbageAtTheSetUpOfStepThree) {
    // The five saved cabbages stay in the data but are not placed while the first pat is awaited.
    startAtState(3, {{"currentnum", Value(5)}});
    EXPECT_EQ(cabbagesShown(), 0);
    EXPECT_EQ(data().getCurrentNum(), 5);
}

// The spawn time moves on by 60 s for each cabbage instead of jumping to the present. After 150 s
// away two grow and 30 s carry over; after 3600 s eight grow and the stored time advances by 480
// s, which leaves the rest of the hour owed.
TEST_F(Meadow, EachCabbageGrownUsesUpOneMinuteOfTheWaitAndABatchIsSavedOnce) {
    struct Case {
        std::int64_t away;
        int grown;
        std::int64_t lastSpawn; // the part of a minute begun carries over
    };
    // Two minutes and a half; an hour, of which eight minutes fill the meadow.
    for (const Case c : {Case{150, 2, kEpoch - 30}, Case{3600, 8, kEpoch - 3600 + 8 * 60}}) {
        restart();
        startAtState(9, {{"currentnum", Value(0)},
                         {"lastspawntime", Value(static_cast<long long>(kEpoch - c.away))}});
        Headless::wait(1.5);
        // Drops the log lines of the set-up, so the count below covers the spawn check alone.
        stage::Log::clear();
        Headless::wait(0.7); // the first spawn check
        EXPECT_EQ(cabbagesShown(), c.grown) << c.away;
        EXPECT_EQ(data().getCurrentNum(), c.grown);
        EXPECT_EQ(data().getLastSpawnTime(), c.lastSpawn);
        const auto lines = stage::Log::recent();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.find("see the plist file") != std::string::npos; }),
                  1)
            << "one write for the batch, " << c.away;
        // Read back from disk, since the values in memory would be right even if the batch had not
        // been saved.
        const std::optional<Value> file = stage::Plist::readFile(data_.path() + "/data.plist");
        ASSERT_TRUE(file);
        const stage::ValueMap saved = file->asValueMap();
        EXPECT_EQ(saved.at("currentnum").asInt(), c.grown);
        EXPECT_EQ(saved.at("lastspawntime").asInt64(), c.lastSpawn);
    }
}

TEST_F(Meadow, LevelOneNeverChangesForm) {
    startAtState(9);
    Rabbit* rabbit = game()->getRabbit();
    // Twelve seconds, past the ten after which higher levels change. The state is checked each
    // frame because a change is short and could fall between wider samples.
    for (int i = 0; i < 12 * 60; ++i) {
        Headless::frames(1);
        ASSERT_NE(rabbit->getState(), Change);
    }
    EXPECT_EQ(rabbit->getCurrentView(), 1);
}

TEST_F(Meadow, HigherLevelsChangeFormTenSecondsAfterTheLastChangeOrTap) {
    startAtState(9, {{"exp", Value(1000)}, {"currentnum", Value(0)}}); // level 4
    Rabbit* rabbit = game()->getRabbit();
    // Brings the form timer close to due. If the tap did not reset it, the first change would come
    // far sooner than 600 frames after the tap.
    Headless::wait(8);
    tapAt({700, 900}); // empty meadow: the form timer starts again
    EXPECT_LT(game()->getFormTimer(), 0.05f);
    // The frame of the tap is the first entry, so four entries give three gaps. The longest
    // allowed gap is 1070 frames, and three of them fit in the limit of 4200.
    std::vector<std::uint64_t> starts{frame()};
    while (starts.size() < 4 && frame() - starts.front() < 60 * 70) {
        const int before = rabbit->getState();
        Headless::frames(1);
        // Counts the entry into the state alone; the later frames of the same change have `before`
        // equal to Change.
        if (rabbit->getState() == Change && before != Change) {
            starts.push_back(frame());
        }
    }
    ASSERT_EQ(starts.size(), 4u);
    for (size_t i = 1; i < starts.size(); ++i) {
        const auto gap = starts[i] - starts[i - 1];
        // Due after 10 s; it then waits at most for a walk (3.2 s) and an idle spell (4 s) to end.
        EXPECT_GT(gap, 600u) << i;
        EXPECT_LE(gap, 600u + 192u + 240u + 36u + 2u) << i;
    }
    EXPECT_LE(rabbit->getCurrentView(), 4);
}

TEST_F(Meadow, OnlyTheFoodInTheLowerSlotIsEatenWhenTwoLieUnderOneTap) {
    startAtState(9, {{"currentnum", Value(2)}, {"food2currentnum", Value(2)}});
    Game* g = game();
    const Vec2 spot(200, 300);
    // The element type is written out because cabbages and carrots are of different classes and
    // the list needs one common pointer type.
    for (stage::Node* food : std::initializer_list<stage::Node*>{g->foodInSlot(0), g->foodInSlot(1),
                                                                 g->carrotInSlot(0), g->carrotInSlot(1)}) {
        food->stopAllActions();
        food->setPosition(spot);
    }
    // Out of the way, so that the taps do not pat the rabbit as well.
    g->getRabbit()->setPosition(600, 600);
    g->getRabbit()->stopAllActions();
    // Same slot index: the cabbage wins.
    tapAt(spot + Vec2(0, 20));
    EXPECT_EQ(g->foodInSlot(0), nullptr);
    EXPECT_NE(g->carrotInSlot(0), nullptr);
    EXPECT_EQ(data().getCurrentNum(), 1);
    EXPECT_EQ(data().getFood2CurrentNum(), 2);
    // Lets the first meal finish before the next tap, as the meadow is blocked during a meal.
    Headless::wait(1.2);
    // Carrot slot 0 comes before cabbage slot 1.
    tapAt(spot + Vec2(0, 20));
    EXPECT_EQ(g->carrotInSlot(0), nullptr);
    EXPECT_NE(g->foodInSlot(1), nullptr);
    EXPECT_EQ(data().getFood2CurrentNum(), 1);
}

TEST_F(Meadow, PatsScheduleBothNotificationsAndTheRecoveryLabelCountsDown) {
    // No food on the meadow, and none growing, so every tap lands on the rabbit alone.
    startAtState(9, {{"currentnum", Value(0)},
                     {"exp", Value(150)}, // four pats stay below the next level
                     {"lastspawntime", Value(static_cast<long long>(kEpoch + 100000))}});
    // With all three pats available there is nothing to recover and the label does not exist.
    EXPECT_EQ(game()->getChildByTag(tag::RecoveryLabel), nullptr);
    tapAt(inside(game()->getRabbit()));
    Headless::frames(1);
    EXPECT_EQ(data().getPatNum(), 2);
    // Hours and minutes: one pat takes 3000 s to recover, which is 50 minutes and also the delay
    // of the first notification.
    EXPECT_EQ(labelText(tag::RecoveryLabel), "全回復まで 0:50");
    const auto notes = services_->callsTo("showLocalNotification");
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].args, (stage::ValueVector{Value("撫でれるようになったので会いに行きませんか？"),
                                                 Value(3000), Value(1)}));
    EXPECT_EQ(notes[1].args,
              (stage::ValueVector{Value("うさぎが寂しがってるかもしれません！？"), Value(259200), Value(2)}));

    // 2940 s here and 60 frames, one more second, leave 3000 - 2941 = 59. Below a minute the label
    // switches to seconds.
    Headless::clockAdvance(2941 - 1);
    Headless::frames(60);
    EXPECT_EQ(labelText(tag::RecoveryLabel), "全回復まで 59秒");
    Headless::frames(60 * 58);
    EXPECT_EQ(labelText(tag::RecoveryLabel), "全回復まで 1秒");
    // One frame more than the last second, so that the recovery is past and not just due.
    Headless::frames(61);
    EXPECT_EQ(game()->getChildByTag(tag::RecoveryLabel), nullptr);
    EXPECT_EQ(data().getPatNum(), 3);

    for (int i = 0; i < 3; ++i) {
        tapAt(inside(game()->getRabbit()));
        Headless::frames(1);
    }
    // Three spent pats at 3000 s each are 9000 s, two and a half hours.
    EXPECT_EQ(labelText(tag::RecoveryLabel), "全回復まで 2:30");
    // Two calls for each of the four pats.
    EXPECT_EQ(services_->callsTo("showLocalNotification").size(), 8u);
    // Hands: the available pats are the bright ones from the left.
    stage::Node* hands = game()->getChildByTag(tag::Hands);
    ASSERT_NE(hands, nullptr);
    ASSERT_EQ(hands->getChildrenCount(), 3u);
    for (const auto& hand : hands->getChildren()) {
        EXPECT_EQ(hand->getColor(), stage::Color3B(100, 100, 100));
    }
}

TEST_F(Meadow, ShakingFillsTheThirtyCarrotSlotsAndTheLabelTurnsRed) {
    startAtState(9);
    EXPECT_EQ(labelText(tag::CarrotLabel), "降にんじん確率 : 降ります");
    // Five shakes more than there are slots, to show that the count stops at 30. Seven frames
    // apart is more than the tenth of a second between counted shakes, so none is lost to spacing.
    for (int i = 0; i < 35; ++i) {
        Headless::shake();
        Headless::frames(7);
    }
    EXPECT_EQ(carrotsShown(), 30);
    EXPECT_EQ(data().getFood2CurrentNum(), 30);
    EXPECT_EQ(labelText(tag::CarrotLabel), "降にんじん確率 : 売り切れ");
    auto* label = dynamic_cast<stage::Label*>(game()->getChildByTag(tag::CarrotLabel));
    EXPECT_EQ(label->getTextColor(), stage::Color4B(255, 0, 0, 255));
    Headless::wait(1.6);
    tapAt(inside(game()->carrotInSlot(4)));
    EXPECT_EQ(data().getFood2CurrentNum(), 29);
    EXPECT_EQ(labelText(tag::CarrotLabel), "降にんじん確率 : 降ります");
    Headless::wait(1.2);
    // Gentle readings, hard ones the wrong way, and readings closer than 0.1 s drop nothing.
    const struct {
        // Each reading comes seven frames after the last, so a rejected one is rejected for its
        // values. The first shows that a strong z does not count, the third that x alone is
        // enough; that one refills the slot just emptied, from 29 to 30.
        double x, y, z;
        int framesBefore;
        int carrots;
    } readings[] = {{0.9, 0.9, 3.0, 7, 29}, {-1.5, -1.5, 0, 7, 29}, {1.5, 0, 0, 7, 30}};
    for (const auto& r : readings) {
        Headless::frames(r.framesBefore);
        Headless::accel(r.x, r.y, r.z);
        Headless::frames(1);
        EXPECT_EQ(data().getFood2CurrentNum(), r.carrots) << r.x << " " << r.y;
    }
}

TEST_F(Meadow, ShakesCountOnceEveryTenthOfASecond) {
    startAtState(9);
    // Without the pause the first shake would come too soon after the scene's start and be
    // dropped.
    Headless::wait(0.2);
    // The tenth of a second, six frames, runs from the last shake that counted and not from the
    // last one made. Counting the single frame after each shake, the second comes 4 frames after
    // the first and is dropped, while the third comes 8 after the first and counts.
    const struct {
        int framesBefore;
        int carrots;
    } shakes[] = {{0, 1}, {3, 1}, {3, 2}, {7, 3}, {4, 3}, {2, 4}};
    for (const auto& s : shakes) {
        Headless::frames(s.framesBefore);
        Headless::shake();
        Headless::frames(1);
        EXPECT_EQ(data().getFood2CurrentNum(), s.carrots) << "after " << s.framesBefore << " frames";
    }
}

TEST_F(Meadow, SoundOffSurvivesARestart) {
    startAtState(9);
    EXPECT_TRUE(audio().isBackgroundMusicPlaying());
    EXPECT_EQ(audio().musicFile(), "bgm.mp3");
    stage::Node* menu = game()->getChildByTag(tag::SoundButton);
    ASSERT_NE(menu, nullptr);
    const Vec2 button = menu->getPosition();
    Headless::tap(button.x, button.y);
    EXPECT_FALSE(audio().isBackgroundMusicPlaying());
    EXPECT_EQ(stage::UserDefault::getInstance().getIntegerForKey("keysound", 1), 0);

    restart();
    // No save is written in between, so the sound setting comes from what the first run stored.
    startOnMeadow();
    EXPECT_FALSE(audio().isBackgroundMusicPlaying());
    EXPECT_EQ(game()->getSoundOn(), 0);
    auto* toggle = dynamic_cast<stage::MenuItemToggle*>(
        game()->getChildByTag(tag::SoundButton)->getChildren().front().get());
    ASSERT_NE(toggle, nullptr);
    // Index 0 is the picture for sound off and index 1 the one for sound on, the same numbers as
    // the stored setting.
    EXPECT_EQ(toggle->getSelectedIndex(), 0u);
    tapAt(inside(game()->getRabbit()));
    Headless::wait(2);
    EXPECT_TRUE(effectsPlayed().empty()) << "a pat with sound off is silent";
    Headless::tap(button.x, button.y);
    EXPECT_TRUE(audio().isBackgroundMusicPlaying());
    EXPECT_EQ(toggle->getSelectedIndex(), 1u);
}

TEST_F(Meadow, BackKeyClosesTheBookThenOpensTheAdWindowThenEnds) {
    startAtState(9);
    Game* g = game();
    g->setOpacityAll();
    // A bare layer is enough, because the back key finds the open book by its tag. The dim overlay
    // is put up beforehand so that its removal can be checked too.
    g->addChild(stage::Layer::create(), tag::Book, tag::Book);
    Headless::keyBack();
    Headless::frames(1);
    EXPECT_EQ(g->getChildByTag(tag::Book), nullptr);
    EXPECT_EQ(g->getChildByTag(tag::DimOverlay), nullptr);
    EXPECT_TRUE(stage::Log::contains("end ========== 1"));
    Headless::keyBack();
    Headless::frames(1);
    EXPECT_TRUE(stage::Log::contains("end ========== 3"));
    EXPECT_NE(g->getChildByTag(tag::AdWindow), nullptr);
    EXPECT_FALSE(stage::Director::getInstance()->isEnded());
    // With the ad window open the key ends the game; it does not close the window first.
    Headless::keyBack();
    Headless::frames(1);
    EXPECT_TRUE(stage::Director::getInstance()->isEnded());
}

TEST_F(Meadow, ARestartBringsTheFoodBackStanding) {
    startAtState(9, {{"currentnum", Value(5)}});
    Headless::wait(0.2); // a reading right after the scene starts is too soon after the last one
    for (int i = 0; i < 4; ++i) {
        Headless::shake();
        Headless::frames(7);
    }
    Headless::wait(2);
    ASSERT_EQ(data().getFood2CurrentNum(), 4);
    restart();
    startOnMeadow();
    EXPECT_EQ(cabbagesShown(), 5);
    EXPECT_EQ(carrotsShown(), 4);
    for (int i = 0; i < 4; ++i) {
        Food2* carrot = game()->carrotInSlot(i);
        // Read straight after the scene is built: a carrot that fell again would still be above
        // the ground band of 256 to 608.
        EXPECT_LE(carrot->getPositionY(), 608.0f) << "a stored carrot does not fall again";
        EXPECT_GE(carrot->getPositionY(), 256.0f);
    }
    // The save begins with 1, and the two builds of the meadow raise it to 3.
    EXPECT_EQ(data().getNumStart(), 3); // one more start for each time the meadow was built
}

TEST_F(Meadow, TheDumpShowsTheGame) {
    startAtState(9);
    tapAt(inside(game()->getRabbit()));
    Headless::frames(2);
    const auto dump = Headless::dump();
    EXPECT_EQ(dump["scene"]["layer"], "Game");
    EXPECT_EQ(dump["data"]["tutorialstate"], 9);
    EXPECT_EQ(dump["data"]["level"], 1);
    EXPECT_EQ(dump["settings"]["keysound"], 1);
    EXPECT_EQ(dump["audio"]["music"]["file"], "bgm.mp3");
    bool sawNotification = false;
    for (const auto& call : dump["calls"]) {
        sawNotification |= call["op"] == "showLocalNotification";
    }
    EXPECT_TRUE(sawNotification);
    // Checked before the section is read, as the lookups below need it to exist.
    ASSERT_TRUE(dump.contains("ads"));
    EXPECT_EQ(dump["ads"]["push"]["registered"], true);
    EXPECT_EQ(dump["ads"]["push"]["environment"], 2);
    EXPECT_TRUE(dump["ads"].dump().find(usagi::settings::kCenterIconApiKey) == std::string::npos)
        << "no key in the dump";
}

TEST_F(Meadow, TheOpeningDimsItselfAndHandsOverAfterThirtyPointOneSeconds) {
    for (const int keysound : {1, 0}) {
        SCOPED_TRACE(keysound);
        stage::UserDefault::getInstance().setIntegerForKey("keysound", keysound);
        // Taken before the scene is built, so the 30.1 s measured below include its creation.
        const std::uint64_t created = frame();
        start([] { return Opening::createScene(); });
        auto* opening = dynamic_cast<Opening*>(
            stage::Director::getInstance()->getStageScene()->getChildren().front().get());
        ASSERT_NE(opening, nullptr);
        EXPECT_EQ(audio().isBackgroundMusicPlaying(), keysound == 1);
        EXPECT_EQ(audio().musicFile(), keysound == 1 ? "op.mp3" : "");
        stage::Node* veil = nullptr;
        for (const auto& child : opening->getChildren()) {
            if (dynamic_cast<stage::LayerColor*>(child.get())) {
                veil = child.get();
            }
        }
        ASSERT_NE(veil, nullptr);
        EXPECT_EQ(veil->getColor(), stage::Color3B(0, 0, 0));
        // The veil darkens evenly to 190 in one second: half of it, 95, after 30 frames and the
        // full value by frame 62.
        Headless::frames(30);
        EXPECT_NEAR(veil->getOpacity(), 95, 4);
        Headless::frames(32);
        EXPECT_EQ(veil->getOpacity(), 190);
        stage::Director* director = stage::Director::getInstance();
        // Stops at the first sign of the hand-over, a queued scene or a running transition. The
        // limit of 40 s ends the loop if neither comes.
        while (!director->isInTransition() && !director->hasPendingScene() && frame() - created < 40 * 60) {
            Headless::frames(1);
        }
        EXPECT_NEAR(static_cast<double>(frame() - created), 30.1 * 60, 2) << "the scroll's own hand-over";
        EXPECT_EQ(veil->getOpacity(), 190);
        Headless::wait(0.7);
        EXPECT_NE(game(), nullptr);
        if (keysound == 0) {
            EXPECT_TRUE(effectsPlayed().empty());
            EXPECT_FALSE(audio().isBackgroundMusicPlaying());
        }
        restart();
    }
}
