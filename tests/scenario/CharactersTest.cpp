#include <gtest/gtest.h>

#include <cmath>

#include "Food.h"
#include "Food2.h"
#include "GameFixture.h"
#include "Rabbit.h"

using stage::Headless;
using stage::Vec2;

namespace {
const char* stateName(int s) {
    static const char* const names[] = {"Stay", "Idle", "Move", "Pat", "Change", "LevelUp"};
    return names[s];
}
} // namespace

class Characters : public GameFixture {
protected:
    Rabbit* addRabbit() {
        auto rabbit = Rabbit::create();
        EXPECT_TRUE(rabbit);
        stageLayer()->addChild(rabbit, 1000, 1000);
        return rabbit.get();
    }
    /// Puts a fresh rabbit into `state` through its own operations.
    Rabbit* rabbitIn(int state) {
        Rabbit* r = addRabbit();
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
    NotificationLog notes({"screenflash", "levelup", "touchenabled"});
    const std::uint64_t start = frame();
    ASSERT_TRUE(r->levelUp());
    Headless::frames(1);
    EXPECT_EQ(effectsPlayed(), std::vector<std::string>{"prelvup.mp3"});
    Headless::wait(3.2);
    ASSERT_EQ(notes.seen.size(), 2u);
    EXPECT_EQ(notes.seen[0].first, "screenflash");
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
    r->setPosition(target.x, 300);
    r->randomMove();
    EXPECT_FALSE(r->isFlipped());
}

TEST_F(Characters, RollingFormKeepsItsPictureStillWhenItsAnchorMoves) {
    Rabbit* r = addRabbit();
    ASSERT_TRUE(r->changeAppearance(10));
    r->setPosition(300, 400);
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
    for (const std::uint64_t seed : {1u, 2u, 3u}) {
        auto food = Food::create();
        ASSERT_TRUE(food);
        stageLayer()->addChild(food, 5, 5);
        stage::Random::seed(seed);
        const int index = static_cast<int>(stage::Random::next() % 228);
        const int wait = static_cast<int>(stage::Random::next() % 5 + 3);
        stage::Random::seed(seed);
        const std::uint64_t start = frame();
        food->randomMove();
        EXPECT_EQ(food->getState(), Move);
        while (food->getState() == Move && frame() - start < 1000) {
            food->randomMove(); // called every frame, as the game does: changes nothing
            Headless::frames(1);
        }
        EXPECT_NEAR(static_cast<double>(frame() - start), (wait + 2.2) * 60, 1) << "seed " << seed;
        EXPECT_EQ(food->getPosition(), Character::_positions[static_cast<size_t>(index)]);
        EXPECT_EQ(food->getLocalZOrder(), index + 5);
        EXPECT_EQ(food->getSpriteFrame()->name(), "cabbage_0.png");
        EXPECT_EQ(food->isFlippedX(), food->isFlipped());
    }
}

TEST_F(Characters, CarrotFallsFromAboveAndWandersOnlyAfterItsBounce) {
    auto carrot = Food2::create();
    ASSERT_TRUE(carrot);
    stageLayer()->addChild(carrot, 5, 5);
    carrot->fall();
    EXPECT_FLOAT_EQ(carrot->getPositionY(), 2500.0f);
    const float x = carrot->getPositionX();
    Headless::wait(0.5);
    carrot->randomMove();
    EXPECT_EQ(carrot->getNumberOfRunningActions(), 1);
    EXPECT_FLOAT_EQ(carrot->getPositionX(), x);
    EXPECT_GT(carrot->getPositionY(), 608.0f); // eases in: still high after half the fall
    Headless::wait(1.05);
    EXPECT_EQ(carrot->getState(), Stay);
    EXPECT_EQ(carrot->getLocalZOrder(), 5);
    EXPECT_GE(carrot->getPositionY(), 256.0f);
    EXPECT_LE(carrot->getPositionY(), 608.0f);
    carrot->randomMove();
    EXPECT_EQ(carrot->getState(), Move);
}

TEST_F(Characters, AKilledFoodFreezesThenLeaves) {
    auto food = Food::create();
    stageLayer()->addChild(food, 5, 5);
    food->randomMove();
    Headless::wait(8.0); // somewhere in its cycle
    const Vec2 at = food->getPosition();
    stage::RefPtr<Food> keep = food;
    food->kill();
    Headless::wait(0.5);
    EXPECT_EQ(food->getPosition(), at);
    EXPECT_NE(food->getParent(), nullptr);
    Headless::wait(0.15);
    EXPECT_EQ(food->getParent(), nullptr);
}

TEST_F(Characters, SoundOffSilencesTheRabbitAndChangesNothingElse) {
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
        EXPECT_EQ(silent[i].first, withSound[i].first);
    }
}
