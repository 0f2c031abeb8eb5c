/*
 * Drives Rabbit, Food and Food2 on a headless stage and checks their state, place, picture, sounds
 * and notifications at known frames. Time moves on when a test runs frames or waits, at 60 frames
 * to the second, so a check placed straight after a call sees what that call did at once. Where a
 * random choice matters, a test seeds the generator, draws the value itself, then seeds again with
 * the same number so that the character draws the same value. This ties the tests to the order in
 * which the characters draw their random numbers. Rabbits live on the stage layer, and the helpers
 * hand out plain pointers to them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

#include "Food.h"
#include "Food2.h"
#include "GameFixture.h"
#include "Rabbit.h"

using stage::Headless;
using stage::Vec2;

namespace {
// The names follow the order of the state values, and the index is not range checked, so `s` has
// to lie between 0 and 5.
const char* stateName(int s) {
    static const char* const names[] = {"Stay", "Idle", "Move", "Pat", "Change", "LevelUp"};
    return names[s];
}
} // namespace

class Characters : public GameFixture {
protected:
    // The returned pointer does not own the rabbit. The stage layer keeps it alive, so a test that
    // calls removeFromParent must not use the pointer afterwards.
    Rabbit* addRabbit() {
        auto rabbit = Rabbit::create();
        EXPECT_TRUE(rabbit);
        stageLayer()->addChild(rabbit, 1000, 1000);
        return rabbit.get();
    }
    /// A resting rabbit that last walked to the right, so it is shown mirrored.
    Rabbit* mirroredRabbit() {
        Rabbit* r = addRabbit();
        // The first draw tells which grid point the walk will pick, and the second seeding makes
        // randomMove draw it again. Standing 100 to the left of that point forces a walk to the
        // right.
        stage::Random::seed(11);
        const Vec2 target = Character::_positions[stage::Random::next() % 228];
        stage::Random::seed(11);
        r->setPosition(target.x - 100, target.y);
        r->randomMove();
        // The walk has to run for a frame before it is stopped, so that the sprite itself is
        // mirrored and not just the facing flag that isFlipped reads.
        stage::Headless::frames(1);
        r->stopAllActions();
        // The qualified call picks the base version, which leaves the rabbit in Stay. Rabbit's own
        // setStay ends in Idle, as rabbitIn relies on, and an idle rabbit refuses a change of
        // form.
        r->Character::setStay();
        EXPECT_TRUE(r->isFlipped());
        EXPECT_TRUE(r->isFlippedX());
        return r;
    }
    /// Puts a fresh rabbit into `state` through its own operations.
    Rabbit* rabbitIn(int state) {
        Rabbit* r = addRabbit();
        // A new rabbit is already in Stay, so that state needs no case and falls to the default.
        // The check after the switch confirms that the operation really led to the wanted state.
        switch (state) {
        case Idle:
            r->setStay();
            break;
        case Move:
            r->randomMove();
            break;
        case Pat:
            r->animPat();
            break;
        case Change:
            r->changeAppearanceScale(2);
            break;
        case LevelUp:
            r->levelUp();
            break;
        default:
            break;
        }
        EXPECT_EQ(r->getState(), state);
        return r;
    }
};

// The points run row by row from the top left, 32 apart: x from 96 to 672 gives 19 columns, y from
// 608 down to 256 gives 12 rows, and 19 * 12 = 228. Index 19 therefore starts the second row.
TEST_F(Characters, TheGridHas228PointsInsideTheMeadow) {
    ASSERT_EQ(Character::_positions.size(), 228u);
    EXPECT_EQ(Character::_positions[0], Vec2(96, 608));
    EXPECT_EQ(Character::_positions[18], Vec2(672, 608));
    EXPECT_EQ(Character::_positions[19], Vec2(96, 576));
    EXPECT_EQ(Character::_positions[227], Vec2(672, 256));
}

TEST_F(Characters, RabbitRefusesWhatItsStateForbids) {
    struct Row {
        int state;
        bool levelUp, change;
    } const table[] = {{Stay, true, true},  {Idle, true, false},    {Move, false, false},
                       {Pat, false, false}, {Change, false, false}, {LevelUp, false, true}};
    // An accepted call changes the rabbit's state, so every probe gets a fresh rabbit. Idle and
    // LevelUp are the uneven rows: an idle rabbit may level up but not change form, while one in
    // its level-up show may change form but not level up again.
    for (const auto& row : table) {
        SCOPED_TRACE(stateName(row.state));
        EXPECT_EQ(rabbitIn(row.state)->levelUp(), row.levelUp);
        Rabbit* r = rabbitIn(row.state);
        const int formBefore = r->getCurrentView();
        EXPECT_EQ(r->changeAppearance(7), row.change);
        EXPECT_EQ(r->getCurrentView(), row.change ? 7 : formBefore);
        EXPECT_EQ(rabbitIn(row.state)->changeAppearanceScale(3), row.change);
        // randomMove outside Stay only keeps the drawing order.
        if (row.state != Stay) {
            Rabbit* m = rabbitIn(row.state);
            // Moves the rabbit away from its usual order of 1000, so that the check below can tell
            // that randomMove put it back.
            m->setLocalZOrder(5);
            const Vec2 at = m->getPosition();
            const int actions = m->getNumberOfRunningActions();
            m->randomMove();
            EXPECT_EQ(m->getLocalZOrder(), 1000);
            EXPECT_EQ(m->getState(), row.state);
            EXPECT_EQ(m->getPosition(), at);
            EXPECT_EQ(m->getNumberOfRunningActions(), actions);
        }
    }
}

TEST_F(Characters, LevelUpShowRunsInOrderForThreePointOneSeconds) {
    DataManager* dm = DataManager::getInstance();
    dm->addExp(450); // level 4 with the shipped table
    const int level = dm->getLevel();
    ASSERT_GT(level, 1);
    Rabbit* r = addRabbit();
    // "touchenabled" is listened for although none is expected: the count of two further down then
    // also proves that the show does not post it.
    NotificationLog notes({"screenflash", "levelup", "touchenabled"});
    const std::uint64_t start = frame();
    ASSERT_TRUE(r->levelUp());
    Headless::frames(1);
    EXPECT_EQ(effectsPlayed(), std::vector<std::string>{"prelvup.mp3"});
    Headless::wait(3.2);
    ASSERT_EQ(notes.seen.size(), 2u);
    EXPECT_EQ(notes.seen[0].first, "screenflash");
    // 90 frames are 1.5 s, when the flash is due, and the 186 below are 3.1 s, the end of the
    // show. The single frame plus the 3.2 s wait run just past that.
    EXPECT_NEAR(static_cast<double>(notes.seen[0].second - start), 90, 1);
    EXPECT_EQ(notes.seen[1].first, "levelup");
    EXPECT_NEAR(static_cast<double>(notes.seen[1].second - start), 186, 1);
    EXPECT_EQ(effectsPlayed(), (std::vector<std::string>{"prelvup.mp3", "lvup.mp3"}));
    EXPECT_EQ(r->getPosition(), Vec2(384, 512));
    EXPECT_FLOAT_EQ(r->getScale(), 1.0f);
    EXPECT_FLOAT_EQ(r->getRotation(), 0.0f);
    EXPECT_EQ(r->getCurrentView(), level);
    EXPECT_EQ(r->getSpriteFrame()->name(), Rabbit::prefixFilename(level) + "_t_0.png");
    EXPECT_FALSE(r->isFlippedX());
    EXPECT_EQ(r->getState(), Idle); // idling where it stands until its next walk
}

TEST_F(Characters, ATappedFoodInterruptsAWalk) {
    Rabbit* r = addRabbit();
    r->setPosition(400, 400);
    r->randomMove();
    Headless::wait(1.0);
    ASSERT_EQ(r->getState(), Move);
    NotificationLog notes({"touchenabled"});
    const std::uint64_t start = frame();
    const Vec2 food(600, 300);
    r->moveTo(food);
    EXPECT_TRUE(r->isFlipped()); // the food lies to the right
    Headless::wait(0.2);
    EXPECT_EQ(r->getPosition(), food); // reached in 0.1 s
    EXPECT_TRUE(r->isFlippedX());
    Headless::wait(1.0);
    ASSERT_EQ(notes.seen.size(), 1u);
    // The meal is over 60 frames, or 1 s, after the tap. The two waits add up to 1.2 s, enough to
    // see the notification once and to catch a second one if the interrupted walk had left
    // something behind.
    EXPECT_NEAR(static_cast<double>(notes.seen[0].second - start), 60, 2);
    EXPECT_EQ(audio().playCount("eat.mp3"), 1);
    EXPECT_EQ(r->getState(), Idle);
}

TEST_F(Characters, WalksStraightUpOrDownFaceLeft) {
    Rabbit* r = addRabbit();
    // Seed so the next grid index is known, then stand the rabbit on that point's column.
    stage::Random::seed(7);
    const Vec2 target = Character::_positions[stage::Random::next() % 228];
    stage::Random::seed(7);
    // No grid row has y = 300, as the nearest are 288 and 320, so the walk has a vertical distance
    // to cover whichever point is drawn, and no horizontal one.
    r->setPosition(target.x, 300);
    r->randomMove();
    EXPECT_FALSE(r->isFlipped());
}

TEST_F(Characters, RollingFormKeepsItsPictureStillWhenItsAnchorMoves) {
    Rabbit* r = addRabbit();
    ASSERT_TRUE(r->changeAppearance(10));
    r->setPosition(300, 400);
    // The anchor moves from the feet to the middle for a roll, which would drop the picture by
    // half its height. Raising y by that half cancels the drop: a form 80 high standing at 400
    // goes to 440.
    const float half = r->getContentSize().height / 2;
    r->randomMove();
    EXPECT_EQ(r->getAnchorPoint(), Vec2(0.5f, 0.5f));
    EXPECT_FLOAT_EQ(r->getPositionY(), 400 + half);
    Headless::wait(1.0);
    EXPECT_NE(r->getRotation(), 0.0f);
    // Eating while rolling: anchor back at the feet with no correction, upright at once.
    const Vec2 at = r->getPosition();
    r->moveTo({200, 300});
    EXPECT_EQ(r->getAnchorPoint(), Vec2(0.5f, 0.0f));
    EXPECT_EQ(r->getPosition(), at);
    Headless::frames(1);
    EXPECT_FLOAT_EQ(r->getRotation(), 0.0f);
    // An idle spell after a roll lowers the picture by half its height.
    Rabbit* s = addRabbit();
    s->changeAppearance(10);
    s->setPosition(300, 400);
    s->randomMove();
    const float y = s->getPositionY();
    s->animStay();
    EXPECT_EQ(s->getAnchorPoint(), Vec2(0.5f, 0.0f));
    EXPECT_FLOAT_EQ(s->getPositionY(), y - half);
}

TEST_F(Characters, FoodMoveCycleLastsItsWaitPlusTwoPointTwoSeconds) {
    // Each seed stands the food left of, right of, or on the column of its known target.
    const struct {
        std::uint64_t seed;
        float dx;
        bool facesRight;
    } table[] = {{1, -64, true}, {2, 64, false}, {3, 0, false}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.seed);
        auto food = Food::create();
        ASSERT_TRUE(food);
        stageLayer()->addChild(food, 5, 5);
        stage::Random::seed(row.seed);
        // The draws must stay in this order, first the grid index and then the wait, because the
        // food consumes them the same way. The wait comes out as 3 to 7 whole seconds.
        const int index = static_cast<int>(stage::Random::next() % 228);
        const int wait = static_cast<int>(stage::Random::next() % 5 + 3);
        stage::Random::seed(row.seed);
        const Vec2 target = Character::_positions[static_cast<size_t>(index)];
        food->setPosition(target.x + row.dx, target.y + 32);
        // Starts the food mirrored the wrong way, so the later checks pass only if the move itself
        // turns it.
        food->setFlippedX(!row.facesRight);
        const std::uint64_t start = frame();
        food->randomMove();
        EXPECT_EQ(food->getState(), Move);
        EXPECT_EQ(food->isFlipped(), row.facesRight);
        std::string readyFrame;
        bool mirroredWhenReady = false;
        // The longest cycle is 7 + 2.2 s, or 552 frames, so the cap of 1000 ends the loop only
        // when the food never leaves Move.
        while (food->getState() == Move && frame() - start < 1000) {
            food->randomMove(); // called every frame, as the game does: changes nothing
            Headless::frames(1);
            // Half a second past the wait is the middle of the one second spent getting ready,
            // well away from the picture changes at either end.
            if (frame() - start == static_cast<std::uint64_t>(wait * 60 + 30)) {
                readyFrame = food->getSpriteFrame()->name();
                mirroredWhenReady = food->isFlippedX();
            }
        }
        EXPECT_EQ(readyFrame, "cabbage_1.png") << "getting ready for a second after the wait";
        EXPECT_EQ(mirroredWhenReady, row.facesRight);
        // A wait of 3 s gives (3 + 2.2) * 60 = 312 frames for the whole cycle.
        EXPECT_NEAR(static_cast<double>(frame() - start), (wait + 2.2) * 60, 1);
        EXPECT_EQ(food->getPosition(), target);
        // The drawing order follows the grid index, from 5 at the first point to 232 at the last.
        EXPECT_EQ(food->getLocalZOrder(), index + 5);
        EXPECT_EQ(food->getSpriteFrame()->name(), "cabbage_0.png");
        EXPECT_EQ(food->isFlippedX(), row.facesRight);
    }
}

TEST_F(Characters, CarrotFallsFromAboveEasingInAndBouncesBeforeItWanders) {
    auto carrot = Food2::create();
    ASSERT_TRUE(carrot);
    stageLayer()->addChild(carrot, 5, 5);
    stage::Random::seed(5);
    const Vec2 target = Character::_positions[stage::Random::next() % 228];
    stage::Random::seed(5);
    carrot->fall();
    EXPECT_FLOAT_EQ(carrot->getPositionY(), 2500.0f);
    EXPECT_FLOAT_EQ(carrot->getPositionX(), target.x);
    Headless::wait(0.5);
    // A falling carrot must ignore the request to wander. A walk let in here would show up as a
    // second action or as a shift in x.
    carrot->randomMove();
    EXPECT_EQ(carrot->getNumberOfRunningActions(), 1);
    EXPECT_FLOAT_EQ(carrot->getPositionX(), target.x);
    // Ease-in of rate 1.25: half the time covers 0.5^1.25 of the way (a linear fall would cover half).
    const float covered = (2500.0f - carrot->getPositionY()) / (2500.0f - target.y);
    // 0.5^1.25 is about 0.42, far enough from the 0.5 of a linear fall for the tolerance of 0.01
    // to tell them apart.
    EXPECT_NEAR(covered, std::pow(0.5f, 1.25f), 0.01f);
    Headless::wait(0.75); // a quarter into the bounce: it is at its top
    EXPECT_NEAR(carrot->getPositionY(), target.y + 50, 1.0f);
    EXPECT_EQ(carrot->getState(), Move);
    Headless::wait(0.3);
    EXPECT_EQ(carrot->getState(), Stay);
    EXPECT_EQ(carrot->getPosition(), target);
    EXPECT_EQ(carrot->getLocalZOrder(), 5);
    carrot->randomMove();
    EXPECT_EQ(carrot->getState(), Move);
}

TEST_F(Characters, AKilledFoodFreezesInItsPictureThenLeaves) {
    auto food = Food::create();
    stageLayer()->addChild(food, 5, 5);
    food->randomMove();
    auto hopping = [&] { return food->getSpriteFrame()->name() == "cabbage_3.png"; };
    // The wait is at most 7 s and getting ready takes 1 s, so the hop starts within 8 s and the
    // limit of 9 s leaves room to spare.
    for (int i = 0; i < 9 * 60 && !hopping(); ++i) {
        Headless::frames(1);
    }
    ASSERT_TRUE(hopping());
    const Vec2 at = food->getPosition();
    // An owning reference has to outlast the removal, since getParent is still read after the food
    // has left the layer.
    stage::RefPtr<Food> keep = food;
    food->kill();
    Headless::wait(0.5);
    EXPECT_EQ(food->getPosition(), at);
    EXPECT_EQ(food->getSpriteFrame()->name(), "cabbage_3.png") << "frozen mid-hop";
    EXPECT_NE(food->getParent(), nullptr);
    // Together the waits make 0.65 s, so the food has to leave between 0.5 s and 0.65 s after the
    // kill.
    Headless::wait(0.15);
    EXPECT_EQ(food->getParent(), nullptr);
}

TEST_F(Characters, FactoriesAnswerNullWithoutTheirSheets) {
    auto& fu = stage::FileUtils::getInstance();
    fu.setSearchPaths({data_.path()});
    // Changing the search path is not enough, because frames loaded earlier stay in the cache and
    // could still serve the factories. The real paths are put back below to show that create
    // recovers.
    stage::SpriteFrameCache::getInstance().removeSpriteFrames();
    EXPECT_EQ(Food::create(), nullptr);
    EXPECT_EQ(Food2::create(), nullptr);
    EXPECT_EQ(Rabbit::create(), nullptr);
    fu.setSearchPaths({std::string(USAGI_BUILD_DIR) + "/Resources", USAGI_RESOURCES_DIR});
    EXPECT_NE(Food::create(), nullptr);
}

TEST_F(Characters, SoundOffSilencesTheRabbitAndChangesNothingElse) {
    // Both runs use the same seed and steps, so the sound setting is what differs. The waits
    // outlast what they follow: 1.1 s for the meal of 1 s, 2.0 s for the pat of 1.8 s, and 3.2 s
    // for the show of 3.1 s.
    auto run = [this](int keysound) {
        stage::UserDefault::getInstance().setIntegerForKey("keysound", keysound);
        audio().clear();
        stage::Random::seed(99);
        Rabbit* r = addRabbit();
        NotificationLog notes({"touchenabled", "screenflash", "levelup"});
        r->moveTo({300, 300});
        Headless::wait(1.1);
        r->animPat();
        Headless::wait(2.0);
        // Brings the rabbit to a known resting point after the pat, because levelUp is refused
        // while it walks, is patted or changes form.
        r->stopAllActions();
        r->setStay();
        Headless::frames(1);
        EXPECT_TRUE(r->levelUp());
        Headless::wait(3.2);
        r->removeFromParent();
        return std::make_pair(notes.seen, effectsPlayed());
    };
    const auto [withSound, effects] = run(1);
    const auto [silent, none] = run(0);
    EXPECT_EQ(effects, (std::vector<std::string>{"eat.mp3", "naderu.mp3", "prelvup.mp3", "lvup.mp3"}));
    EXPECT_TRUE(none.empty());
    ASSERT_EQ(silent.size(), withSound.size());
    for (size_t i = 0; i < silent.size(); ++i) {
        // Names alone are compared. The recorded frame numbers come from a counter that keeps
        // running, so those of the second run are later by nature.
        EXPECT_EQ(silent[i].first, withSound[i].first);
    }
}

namespace {
/// Frames from now until `done` holds (at most `limit`).
int framesUntil(const std::function<bool()>& done, int limit = 1200) {
    // The condition is tested before a frame is run, so the result is 0 if it already holds. If it
    // never holds, `limit` comes back, 1200 frames or 20 s by default, and the caller's check on
    // the count has to catch that.
    int n = 0;
    while (!done() && n < limit) {
        Headless::frames(1);
        ++n;
    }
    return n;
}
} // namespace

TEST_F(Characters, AChangeOfFormShrinksToADotAndGrowsBackInZeroPointSixSeconds) {
    Rabbit* r = mirroredRabbit();
    // A tilt and a mirrored start give the change something to reset. On an upright, unmirrored
    // rabbit the checks at the dot would prove nothing.
    r->setRotation(40);
    ASSERT_TRUE(r->changeAppearanceScale(3));
    Headless::frames(18); // 0.3 s: the dot, the new form just shown
    EXPECT_NEAR(r->getScale(), 0.1f, 0.01f);
    EXPECT_FLOAT_EQ(r->getRotation(), 0.0f);
    EXPECT_EQ(r->getSpriteFrame()->name(), "usagi_3_t_0.png");
    EXPECT_FALSE(r->isFlippedX()) << "a new form is shown unmirrored";
    EXPECT_EQ(r->getState(), Change);
    Headless::frames(9);
    // Halfway through growing from 0.1 to 1 the scale is 0.1 + 0.9 / 2 = 0.55. The 18, 9 and 9
    // frames of this test add up to the 36 of 0.6 s.
    EXPECT_NEAR(r->getScale(), 0.55f, 0.03f) << "grows back in 0.3 s";
    EXPECT_EQ(framesUntil([r] { return r->getState() != Change; }), 9);
    EXPECT_EQ(r->getState(), Stay);
    EXPECT_FLOAT_EQ(r->getScale(), 1.0f);
}

TEST_F(Characters, MealsAndPatsBringAShrunkRabbitBackToFullSize) {
    using Interrupt = void (*)(Rabbit*);
    const std::pair<const char*, Interrupt> table[] = {
        {"moveTo",
         [](Rabbit* r) {
             r->moveTo({300, 300});
         }},
        {"animPat", [](Rabbit* r) { r->animPat(); }},
    };
    for (const auto& [name, interrupt] : table) {
        SCOPED_TRACE(name);
        Rabbit* r = addRabbit();
        ASSERT_TRUE(r->changeAppearanceScale(2));
        // Stops short of the dot at frame 18, while the rabbit is still shrinking. A steady shrink
        // would have reached 1 - 0.9 * 14 / 18 = 0.3 by now.
        Headless::frames(14);
        ASSERT_LT(r->getScale(), 0.5f);
        interrupt(r);
        Headless::frames(1);
        EXPECT_FLOAT_EQ(r->getScale(), 1.0f);
        EXPECT_FLOAT_EQ(r->getRotation(), 0.0f);
        // Far longer than what was left of the 0.6 s change, so a leftover step would have altered
        // the scale by the time it is read again.
        Headless::wait(3);
        EXPECT_FLOAT_EQ(r->getScale(), 1.0f) << "the cancelled change never comes back";
        r->removeFromParent();
    }
}

TEST_F(Characters, APatOpensTouchesAtOnceAndLastsOnePointEightSeconds) {
    Rabbit* r = addRabbit();
    NotificationLog notes({"touchenabled"});
    const std::uint64_t start = frame();
    r->animPat();
    ASSERT_EQ(notes.seen.size(), 1u);
    EXPECT_EQ(notes.seen[0].second, start) << "posted right away, not at the end";
    EXPECT_EQ(effectsPlayed(), std::vector<std::string>{"naderu.mp3"});
    Headless::frames(1);
    EXPECT_EQ(r->getSpriteFrame()->name(), "usagi_1_n_0.png");
    // 1.8 s are 108 frames, and one of them was already run above to see the first picture.
    EXPECT_EQ(framesUntil([r] { return r->getState() != Pat; }), 108 - 1);
    EXPECT_EQ(r->getState(), Idle);
}

TEST_F(Characters, AnIdleSpellPlaysTwoToFourPasses) {
    std::set<int> seen;
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        Rabbit* r = addRabbit();
        stage::Random::seed(seed);
        // Repeats the draw that animStay makes: 2, 3 or 4 passes of 60 frames each, so the spell
        // lasts 120, 180 or 240 frames. The set at the end proves that the twelve seeds really
        // cover all three lengths.
        const int passes = static_cast<int>(stage::Random::next() % 3 + 2);
        seen.insert(passes);
        stage::Random::seed(seed);
        r->animStay();
        EXPECT_EQ(framesUntil([r] { return r->getState() == Stay; }), passes * 60) << "seed " << seed;
        r->removeFromParent();
    }
    EXPECT_EQ(seen, (std::set<int>{2, 3, 4}));
}

TEST_F(Characters, FormsNineAndTenFloatUprightWhileIdling) {
    // Form 8 is the counterexample just below the limit: it keeps its tilt of 120 and stays at
    // 400, where forms 9 and 10 turn upright and rise by 10.
    for (const int form : {8, 9, 10}) {
        SCOPED_TRACE(form);
        Rabbit* r = addRabbit();
        ASSERT_TRUE(r->changeAppearance(form));
        r->setPosition(300, 400);
        r->setRotation(120); // as a roll may leave it
        r->animStay();
        Headless::frames(1);
        EXPECT_FLOAT_EQ(r->getRotation(), form >= 9 ? 0.0f : 120.0f);
        // With the frame above this makes 30. The next 30 complete the second in which the float
        // rises and sinks back.
        Headless::frames(29); // 0.5 s: the top of the float
        EXPECT_NEAR(r->getPositionY(), form >= 9 ? 410.0f : 400.0f, 0.01f);
        Headless::frames(30);
        EXPECT_NEAR(r->getPositionY(), 400.0f, 0.01f) << "the float ends where it started";
        r->removeFromParent();
    }
}

TEST_F(Characters, FormTenRollsTheWayItWalks) {
    for (const bool right : {true, false}) {
        Rabbit* r = addRabbit();
        ASSERT_TRUE(r->changeAppearance(10));
        stage::Random::seed(11);
        const Vec2 target = Character::_positions[stage::Random::next() % 228];
        stage::Random::seed(11);
        r->setPosition(target.x + (right ? -100.0f : 100.0f), 300);
        r->randomMove();
        ASSERT_EQ(r->isFlipped(), right);
        Headless::frames(90); // halfway
        // Half the walk gives half a turn, and the sign shows the direction. The margin of 4
        // degrees allows for a frame or two of offset, as a full turn over 180 frames moves 2
        // degrees a frame.
        EXPECT_NEAR(r->getRotation(), right ? 180.0f : -180.0f, 4.0f) << (right ? "right" : "left");
        r->removeFromParent();
    }
}

TEST_F(Characters, TheLevelUpShowJumpsToThreeTimesItsSizeAndUnmirrors) {
    DataManager::getInstance()->addExp(450);
    Rabbit* r = mirroredRabbit();
    ASSERT_TRUE(r->levelUp());
    EXPECT_FALSE(r->isFlippedX()) << "the show starts unmirrored";
    Headless::frames(181); // just past 3.0 s: the new form at three times its size
    // The scale falls from 3 to 1 in the last 0.1 s, which is 6 frames. One frame in, a steady
    // fall would stand at about 2.67, hence the bounds of 2.5 and 3.
    EXPECT_GT(r->getScale(), 2.5f);
    EXPECT_LE(r->getScale(), 3.0f);
    // Reaches frame 187, one past the 186 frames of the 3.1 s show.
    Headless::frames(6);
    EXPECT_FLOAT_EQ(r->getScale(), 1.0f);
}

TEST_F(Characters, TheBookLoopRestsZeroPointThreeSecondsAfterEachPass) {
    Rabbit* r = addRabbit();
    ASSERT_TRUE(r->changeAppearance(4));
    r->animStayLoop(4);
    // Frames are counted from the start of the loop. The last picture still showing at frame 46 is
    // the rest of 18 frames, and by frame 64 the next pass has begun with the first picture.
    const struct {
        int frame;
        const char* shown;
    } steps[] = {
        {10, "usagi_4_t_0.png"}, {28, "usagi_4_t_1.png"}, {46, "usagi_4_t_1.png"}, {64, "usagi_4_t_0.png"}};
    int at = 0;
    for (const auto& s : steps) {
        // Runs just the gap to the next listed frame, 10 and then 18 each time, so the entries
        // have to stay in rising order.
        Headless::frames(s.frame - at);
        at = s.frame;
        EXPECT_EQ(r->getSpriteFrame()->name(), s.shown) << "frame " << s.frame;
    }
    EXPECT_EQ(r->getState(), Stay) << "the loop leaves the state alone";
}

TEST_F(Characters, TheRabbitEatsOnlyAfterItsRun) {
    Rabbit* r = addRabbit();
    r->setPosition(200, 300);
    const std::uint64_t start = frame();
    r->moveTo({500, 300});
    framesUntil([] { return audio().playCount("eat.mp3") > 0; });
    ASSERT_EQ(audio().effects().size(), 1u);
    // 0.4 s are 24 frames. A sound played at the start of the run would be recorded near 0
    // instead.
    EXPECT_NEAR(static_cast<double>(audio().effects()[0].frame - start), 24, 1) << "after the 0.4 s run";
}
