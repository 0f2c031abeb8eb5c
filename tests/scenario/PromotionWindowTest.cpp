// The cross-promotion window on the meadow.
#include "PromotionFixture.h"
#include "stage/ui/MenuItem.h"

using stage::Headless;

namespace {

// The lookups run again on every call, because the tests open and close the window and a kept
// pointer would outlive it. A missing window comes back as null, which the tests compare against
// directly.
class PromotionWindowTest : public PromotionFixture {
protected:
    stage::Node* window() const { return game()->getChildByTag(tag::AdWindow); }
    /// The picture sprite of the window (the empty sprite that runs the animation).
    stage::Sprite* picture() const {
        // The window holds several children, so the animated sprite is recognised by being a
        // Sprite with an action running on it. The window must be open when this is called, since
        // its pointer is used unchecked.
        for (const auto& child : window()->getChildren()) {
            if (auto* s = dynamic_cast<stage::Sprite*>(child.get());
                s && s->getNumberOfRunningActions() > 0) {
                return s;
            }
        }
        return nullptr;
    }
};

TEST_F(PromotionWindowTest, OpensJustAfterSetUpWithTheChosenAppsPicturesAndReportsTheImpression) {
    prepare("jp.example.three", allPictures());
    // The id is a zero-based index into the app list: "three" is entry 2, "two" is 1 and "one" is
    // 0.
    ASSERT_EQ(data().getYarbAdId(), 2);
    startOnMeadow(); // runs one frame
    EXPECT_EQ(window(), nullptr) << "not before 0.05 s";
    // At 60 frames a second the first frame ends at about 0.017 s and the fourth at about 0.067 s,
    // so the 0.05 s delay falls between the two checks.
    Headless::frames(3);
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(window()->getLocalZOrder(), tag::AdWindow);
    EXPECT_EQ(viewsSent(), (std::vector<std::string>{"main", "yarbadimp_jp.example.three"}));
    EXPECT_FALSE(topIconShown());
    EXPECT_EQ(data().getYarbAdId(), 0) << "the choice moves to the first entry once the window is built";
    EXPECT_NE(game()->getChildByTag(tag::TouchBlocker), nullptr) << "the meadow is blocked at once";

    // The window starts at scale 0 and grows. Touches are blocked from the start, but the dimming
    // arrives later, during the 1.2 s waited below.
    EXPECT_FLOAT_EQ(window()->getScale(), 0);
    EXPECT_EQ(game()->getChildByTag(tag::DimOverlay), nullptr);
    Headless::wait(1.2);
    EXPECT_FLOAT_EQ(window()->getScale(), 1);
    EXPECT_NE(game()->getChildByTag(tag::DimOverlay), nullptr);

    // The two pictures take turns every 0.125 s.
    stage::Sprite* pic = picture();
    ASSERT_NE(pic, nullptr);
    const std::string dir = data_.path() + "/";
    auto shown = [pic] { return pic->getSpriteFrame()->texture(); };
    // Textures are told apart by address, so this relies on loadImage handing back the same object
    // for a path that the animation shows.
    const auto* first = stage::Sprite::loadImage(dir + "three_1.png").get();
    const auto* second = stage::Sprite::loadImage(dir + "three_2.png").get();
    ASSERT_NE(first, second);
    // Frame by frame for one second: runs of 7 or 8 frames (0.125 s is 7.5 frames), always the
    // other picture next.
    std::vector<int> runs{0};
    const stage::Texture2D* last = shown();
    for (int i = 0; i < 60; ++i) {
        Headless::frames(1);
        const stage::Texture2D* now = shown();
        ASSERT_TRUE(now == first || now == second);
        // A change of picture opens a new run before the count below, so the frame that shows the
        // new picture belongs to the new run.
        if (now != last) {
            runs.push_back(0);
            last = now;
        }
        ++runs.back();
    }
    // 60 frames at 7.5 frames a picture make 8 runs.
    ASSERT_GE(runs.size(), 8u);
    // The first and last runs are skipped because sampling may begin or stop in the middle of a
    // picture.
    for (size_t i = 1; i + 1 < runs.size(); ++i) {
        EXPECT_TRUE(runs[i] == 7 || runs[i] == 8) << "run " << i << " lasted " << runs[i] << " frames";
    }
}

TEST_F(PromotionWindowTest, DownloadOpensTheShownAppsStoreLinkAndReportsTheClickUnderTheFirstEntry) {
    prepare("jp.example.three", allPictures());
    startOnMeadow();
    // The wait outlasts the opening, so the button stands at its full size and final place when it
    // is tapped.
    Headless::wait(1.5);
    ASSERT_NE(window(), nullptr);
    // Dropping the start-up calls leaves the click as the sole report to compare below.
    services_->clearCalls();
    const int effects = static_cast<int>(audio().effects().size());
    tapShown("dl.png");
    EXPECT_EQ(window(), nullptr);
    EXPECT_EQ(game()->getChildByTag(tag::DimOverlay), nullptr);
    EXPECT_EQ(game()->getChildByTag(tag::TouchBlocker), nullptr);
    EXPECT_TRUE(topIconShown());
    ASSERT_EQ(services_->callsTo("openUrl").size(), 1u);
    EXPECT_EQ(services_->callsTo("openUrl")[0].args.at(0).asString(), "market://details?id=jp.example.three");
    // The link belongs to "three", but the report names "one": building the window already moved
    // the choice to entry 0, and the click report reads the choice at the time of the tap.
    EXPECT_EQ(viewsSent(), (std::vector<std::string>{"yarbadclick_jp.example.one"}));
    EXPECT_EQ(static_cast<int>(audio().effects().size()), effects) << "the download button is silent";
}

TEST_F(PromotionWindowTest, CloseRemovesTheWindowShowsTheTopIconAndPlaysTheButtonSoundWhenSoundIsOn) {
    for (int sound : {1, 0}) {
        SCOPED_TRACE(sound);
        prepare("jp.example.one", allPictures());
        // The setting is stored before the meadow starts, so the whole pass runs with it.
        stage::UserDefault::getInstance().setIntegerForKey("keysound", sound);
        startOnMeadow();
        Headless::wait(1.5);
        ASSERT_NE(window(), nullptr);
        // Sounds from the start of the meadow are dropped, so the list below holds just what the
        // tap played.
        audio().clear();
        services_->clearCalls();
        tapShown("close.png");
        EXPECT_EQ(window(), nullptr);
        EXPECT_EQ(game()->getChildByTag(tag::DimOverlay), nullptr);
        EXPECT_EQ(game()->getChildByTag(tag::TouchBlocker), nullptr);
        EXPECT_TRUE(topIconShown());
        EXPECT_EQ(effectsPlayed(),
                  sound == 1 ? std::vector<std::string>{"btn.mp3"} : std::vector<std::string>{});
        EXPECT_TRUE(services_->callsTo("openUrl").empty());
        restart();
        // The cached pictures live in this folder. It is emptied and made again so that the second
        // pass starts from nothing.
        std::filesystem::remove_all(data_.path());
        std::filesystem::create_directories(data_.path());
    }
}

TEST_F(PromotionWindowTest, NoWindowNoReportWhileAPictureIsMissingOrBeforeLevelSixInTheFirstRound) {
    struct Case {
        const char* what;
        // Both pictures of the chosen app have to be in this list for the window to open.
        std::vector<std::string> cached;
        // Affection decides the level: 2000 is level 5, and level 6 begins at 2900.
        int exp;
        int round;
        bool shown;
    } cases[] = {
        {"second picture missing", {"two_1.png"}, 3000, 1, false},
        {"first picture missing", {"two_2.png"}, 3000, 1, false},
        {"level 5, round 1", {"two_1.png", "two_2.png"}, 2000, 1, false},
        {"level 6, round 1", {"two_1.png", "two_2.png"}, 2900, 1, true},
        {"level 1, round 2", {"two_1.png", "two_2.png"}, 0, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prepare("jp.example.two", c.cached, c.exp, c.round);
        startOnMeadow();
        Headless::frames(5);
        EXPECT_EQ(window() != nullptr, c.shown);
        const auto views = viewsSent();
        // Other views such as "main" may be in the list as well, so the impression is counted
        // instead of comparing the whole list.
        EXPECT_EQ(std::count(views.begin(), views.end(), "yarbadimp_jp.example.two"), c.shown ? 1 : 0);
        EXPECT_EQ(topIconShown(), !c.shown);
        // "two" is entry 1. The choice stays there while no window is built and drops to 0 once
        // one is.
        EXPECT_EQ(data().getYarbAdId(), c.shown ? 0 : 1);
        restart();
        std::filesystem::remove_all(data_.path());
        std::filesystem::create_directories(data_.path());
        // Without this the impression of the "level 6, round 1" case would still be in the list,
        // and the round 2 case would count 2 instead of 1.
        services_->clearCalls();
    }
}

TEST_F(PromotionWindowTest, ALaterGameSceneShowsTheFirstEntryWhenItsPicturesAreCached) {
    prepare("jp.example.three", allPictures());
    startOnMeadow();
    Headless::wait(1.5);
    tapShown("close.png");
    ASSERT_EQ(window(), nullptr);
    services_->clearCalls();
    // The scene is replaced without a restart, so the choice left at entry 0 by the first window
    // carries over and "one" is shown next. Five frames are about 0.083 s, past the opening delay.
    stage::Director::getInstance()->replaceScene(Game::createScene());
    Headless::frames(5);
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(viewsSent(), (std::vector<std::string>{"main", "yarbadimp_jp.example.one"}));
}

TEST_F(PromotionWindowTest, TapsUnderItReachNeitherTheFoodNorTheRabbit) {
    prepare("jp.example.two", allPictures());
    startOnMeadow();
    Headless::wait(1.5);
    ASSERT_NE(window(), nullptr);
    Rabbit* rabbit = game()->getRabbit();
    Food* cabbage = game()->foodInSlot(0);
    ASSERT_NE(cabbage, nullptr);
    // Both are stopped and placed by hand so that they cannot wander away from the spots tapped
    // below.
    rabbit->stopAllActions();
    cabbage->stopAllActions();
    rabbit->setPosition(150, 250);
    cabbage->setPosition(150, 260);
    const int exp = data().getExp();
    audio().clear();
    tapAt(inside(cabbage));
    tapAt({600, 200});
    // Two seconds give a meal or a pat that did get through time to change the affection, the pats
    // or the sounds.
    Headless::wait(2);
    EXPECT_EQ(game()->foodInSlot(0), cabbage);
    EXPECT_EQ(data().getExp(), exp);
    EXPECT_EQ(data().getPatNum(), 3);
    EXPECT_TRUE(effectsPlayed().empty());
    ASSERT_NE(window(), nullptr);
}

TEST_F(PromotionWindowTest, WaitsForTheReviewPromptToBeAnswered) {
    // The last argument leaves the review unanswered. At 3000 affection the review prompt and this
    // window are both due, so their order is what gets tested.
    prepare("jp.example.two", allPictures(), 3000, 1, false);
    startOnMeadow();
    Headless::wait(1.5);
    ASSERT_NE(game()->getChildByTag(tag::ReviewWindow), nullptr);
    EXPECT_EQ(window(), nullptr) << "one window at a time";
    EXPECT_TRUE(topIconShown());
    EXPECT_EQ(viewsSent(), (std::vector<std::string>{"main"})) << "no impression before it shows";
    Headless::tap(484, 440); // no
    ASSERT_EQ(game()->getChildByTag(tag::ReviewWindow), nullptr);
    // Two frames are about 0.033 s, less than the opening delay, so the window must follow the
    // answer without waiting the 0.05 s again.
    Headless::frames(2);
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(viewsSent(), (std::vector<std::string>{"main", "yarbadimp_jp.example.two"}));
    EXPECT_FALSE(topIconShown());
    Headless::wait(1.5);
    // The tap is given as an offset from the screen centre at 384, 512: 260 to the right and 360
    // up.
    Headless::tap(384 + 260, 512 + 360); // close
    EXPECT_EQ(window(), nullptr);
    Headless::wait(5);
    EXPECT_EQ(window(), nullptr) << "once per meadow";
}

TEST_F(PromotionWindowTest, TheBackKeyWhileItIsOpenEndsTheProgram) {
    prepare("jp.example.two", allPictures());
    startOnMeadow();
    Headless::wait(1.5);
    ASSERT_NE(window(), nullptr);
    // One press is enough here, while on the bare meadow the first press opens the ad window
    // instead.
    Headless::keyBack();
    Headless::frames(1);
    EXPECT_TRUE(stage::Director::getInstance()->isEnded());
}

} // namespace
