// A long random session of the real game: a day and more of simulated play (taps on foods, the rabbit
// and every button on screen, shakes, back keys, background and foreground, restarts, clock jumps of
// up to years), checking at every rest that what the meadow shows matches the store and that the
// save file holds everything the store holds.
#include <random>

#include "MeadowFixture.h"
#include "stage/ui/MenuItem.h"

namespace {

// What the player has gained, as the save file and the store each hold it. Clocks are left out: a
// restart may bring a reference time that a jump left far ahead back to the clock.
stage::ValueMap progress(const stage::ValueMap& fields) {
    stage::ValueMap out;
    for (const char* key : {"exp", "round", "tutorialstate", "food2currentnum", "currentnum", "reviewflg",
                            "tweetlevel", "numstart", "patnum"}) {
        const auto it = fields.find(key);
        out[key] = it == fields.end() ? stage::Value() : it->second;
    }
    return out;
}

void collectButtons(stage::Node* node, std::vector<stage::Vec2>& out) {
    if (!node->isVisible()) {
        return;
    }
    if (auto* item = dynamic_cast<stage::MenuItem*>(node); item && item->isEnabled()) {
        const stage::Size size = item->getContentSize();
        out.push_back(item->convertToWorldSpace({size.width / 2, size.height / 2}));
    }
    for (const auto& child : node->getChildren()) {
        collectButtons(child.get(), out);
    }
}

} // namespace

class Soak : public MeadowFixture {
protected:
    std::mt19937 rng{20261223};
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

    void launchAtCurrentClock() {
        AppShell::setFirstSceneFactory([] { return Game::createScene(); });
        ASSERT_TRUE(stage::Headless::launch(*AppShell::nativeStart(), {{768, 1024}, stage::Clock::now()}));
        stage::Headless::frames(1);
    }

    void restartKeepingTheClock() {
        const std::int64_t now = stage::Clock::now();
        AppShell::destroy();
        stage::Headless::reset();
        DataManager::resetInstance();
        stage::UserDefault::getInstance().reload();
        audio().clear();
        stage::Clock::useFixed(now);
        launchAtCurrentClock();
    }

    stage::ValueMap fileFields() const { return stage::Plist::readDictionary(data_.path() + "/data.plist"); }

    void randomAction() {
        Game* g = game();
        switch (pick(10)) {
        case 0:
        case 1:
        case 2: // a food, if there is one
            if (g) {
                std::vector<stage::Node*> foods;
                for (int i = 0; i < Game::kCabbageSlots; ++i) {
                    if (Food* f = g->foodInSlot(i)) foods.push_back(f);
                }
                for (int i = 0; i < Game::kCarrotSlots; ++i) {
                    if (Food2* f = g->carrotInSlot(i)) foods.push_back(f);
                }
                if (!foods.empty()) {
                    tapAt(inside(foods[static_cast<size_t>(pick(static_cast<int>(foods.size())))]));
                    break;
                }
            }
            [[fallthrough]];
        case 3: // the rabbit
            if (g && g->getRabbit()) {
                tapAt(inside(g->getRabbit()));
                break;
            }
            [[fallthrough]];
        case 4: { // any button on screen: windows' answers, the book, sound, SKIP, the endings' buttons
            std::vector<stage::Vec2> buttons;
            if (stage::Scene* scene = stage::Director::getInstance()->getStageScene()) {
                collectButtons(scene, buttons);
            }
            if (!buttons.empty()) {
                const stage::Vec2 p = buttons[static_cast<size_t>(pick(static_cast<int>(buttons.size())))];
                stage::Headless::tap(p.x, p.y);
            }
            break;
        }
        case 5:
            for (int i = 0, n = 1 + pick(6); i < n; ++i) {
                stage::Headless::shake();
                stage::Headless::frames(3);
            }
            break;
        case 6:
            if (pick(4) == 0) {
                stage::Headless::keyBack();
            } else {
                stage::Headless::background();
                stage::Headless::clockAdvance(pick(4000));
                stage::Headless::foreground();
            }
            break;
        case 7:
            clockJump();
            break;
        default:
            stage::Headless::tap(static_cast<float>(pick(768)), static_cast<float>(pick(1024)));
        }
    }

    void clockJump() {
        static const std::int64_t kYear = 365LL * 24 * 3600;
        const int kind = pick(20);
        std::int64_t by = 0;
        if (kind == 0) {
            by = -(1 + pick(3)) * kYear;
        } else if (kind == 1) {
            by = (1 + pick(3)) * kYear;
        } else {
            by = pick(3 * 3600);
        }
        stage::Headless::clockAdvance(by);
        // Years are jumped over, not played: only ordinary gaps count as simulated play.
        simulated += kind > 1 ? by : 0;
        jumpedYears += kind <= 1 ? 1 : 0;
    }

    // The meadow at rest: meals and shows over, nothing moving that could change a count.
    void checkAtRest(int step) {
        stage::Headless::wait(4);
        simulated += 4;
        Game* g = game();
        if (!g) {
            return;
        }
        if (g != lastGame) {
            lastGame = g;
            createdAfterTutorial = data().getTutorialState() >= 9;
        }
        ++rests;
        ASSERT_EQ(carrotsShown(), data().getFood2CurrentNum()) << "step " << step;
        if (createdAfterTutorial) {
            ASSERT_EQ(cabbagesShown(), data().getCurrentNum()) << "step " << step;
        }
        ASSERT_EQ(progress(fileFields()), progress(data().snapshot())) << "step " << step << ": unsaved progress";
    }

    std::int64_t simulated = 0;
    int jumpedYears = 0;
    int rests = 0;
    int restarts = 0;
    Game* lastGame = nullptr;
    bool createdAfterTutorial = false;
};

TEST_F(Soak, ADayOfRandomPlayKeepsTheMeadowTheStoreAndTheFileInStep) {
    start({});
    stage::Headless::wait(2.3);
    constexpr std::int64_t kDay = 24 * 3600;
    int step = 0;
    for (; simulated < kDay || step < 6000; ++step) {
        randomAction();
        const int frames = 10 + pick(80);
        stage::Headless::frames(frames);
        simulated += frames / 60;
        if (pick(8) == 0) {
            checkAtRest(step);
            ASSERT_FALSE(HasFatalFailure());
        }
        if (pick(60) == 0) {
            stage::Headless::wait(4);
            const stage::ValueMap before = progress(fileFields());
            restartKeepingTheClock();
            ++restarts;
            stage::ValueMap after = progress(data().snapshot());
            // The new meadow counts its start; nothing else may differ from what the file held.
            if (before.at("numstart").asInt64() + 1 == after.at("numstart").asInt64()) {
                after["numstart"] = before.at("numstart");
            }
            ASSERT_EQ(after, before) << "step " << step << ": progress lost across a restart";
        }
        if (stage::Director::getInstance()->isEnded()) {
            restartKeepingTheClock();
            ++restarts;
        }
    }
    std::printf("soak: %d steps, %lld simulated hours, %d jumps of years, %d rests, %d restarts, "
                "level %d round %d\n",
                step, static_cast<long long>(simulated / 3600), jumpedYears, rests, restarts,
                data().getLevel(), data().getRound());
    EXPECT_GE(simulated, kDay);
    EXPECT_GE(rests, 400);
    EXPECT_GE(restarts, 40);
}
