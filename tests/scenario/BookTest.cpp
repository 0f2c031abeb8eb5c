#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Book.h"
#include "Ending.h"
#include "Ending2.h"
#include "MeadowFixture.h"
#include "stage/scene/TransitionScene.h"
#include "stage/ui/MenuItemSprite.h"
#include "stage/ui/PageView.h"

using stage::Headless;
using stage::Node;
using stage::Value;
using stage::Vec2;

namespace {
// Affection at the start of each level (the packaged experience table).
constexpr int kLevelStart[] = {0, 100, 400, 900, 1700, 2900, 4600, 7000, 10200, 14500};
// The affection at which a round ends. It lies above the last level start, 14500, so level 10 has
// a stretch of its own before the next round begins.
constexpr int kRoundEnd = 20000;
} // namespace

class BookScenes : public MeadowFixture {
protected:
    /// The meadow with the tutorial over, at `exp` affection in `round`.
    void startAt(int exp, int round = 1, stage::ValueMap more = {}) {
        // These four keys overwrite whatever the caller put in `more`; its other entries reach the
        // save unchanged.
        more["tutorialstate"] = Value(9);
        more["numstart"] = Value(3);
        more["exp"] = Value(exp);
        more["round"] = Value(round);
        writeSave(more);
        startOnMeadow();
    }
    // Null while the book is closed, since a dynamic_cast of a null child is null too. pages()
    // passes that null on, so tests check the opened book before they use its pages.
    Book* book() const { return dynamic_cast<Book*>(game()->getChildByTag(tag::Book)); }
    stage::PageView* pages() const { return book() ? book()->pageView() : nullptr; }
    /// Opens the book with its button and lets it settle.
    Book* openBook() {
        // Two frames are enough for the book to exist. The result is null when the button did
        // nothing, which callers have to check.
        tapShown("collection.png");
        Headless::frames(2);
        return book();
    }
    /// The sheet frames of the buttons on `page`, in the order they were added.
    static std::vector<std::string> buttons(const Node* page) {
        // The tagged children are containers, and the buttons are one level below them. Names come
        // from each button's dump, so the result can be compared with a plain list of frame names.
        std::vector<std::string> out;
        for (const auto& child : page->getChildren()) {
            if (child->getTag() != Book::kButtonTag) {
                continue;
            }
            for (const auto& item : child->getChildren()) {
                out.push_back(item->dump()["frame"].get<std::string>());
            }
        }
        return out;
    }
    // A moon counts as bright when its colour is plain white. The total of ten is checked on the
    // way, so a page that lacks moons fails even if its bright ones are right.
    static int brightMoons(const Node* page) {
        int bright = 0, all = 0;
        for (const auto& child : page->getChildren()) {
            if (child->getTag() == Book::kMoonTag) {
                ++all;
                bright += child->getColor() == stage::Color3B::white();
            }
        }
        EXPECT_EQ(all, 10);
        return bright;
    }
    // Returns the first rabbit among the page's children, or null if there is none.
    static const Rabbit* rabbitOn(const Node* page) {
        for (const auto& child : page->getChildren()) {
            if (auto* r = dynamic_cast<const Rabbit*>(child.get())) {
                return r;
            }
        }
        return nullptr;
    }
    std::string sceneLayer() const { return Headless::dump()["scene"]["layer"].get<std::string>(); }
    std::string transition() const {
        const auto t = Headless::dump()["scene"]["transition"];
        return t.is_null() ? "" : t.get<std::string>();
    }
    // Counts exact matches of the file name among the effects played so far; audio().clear() is
    // how the tests restart that count.
    int effects(const std::string& file) const {
        int n = 0;
        for (const auto& e : effectsPlayed()) {
            n += e == file;
        }
        return n;
    }
};

TEST_F(BookScenes, PagesArrowsAndCompleteButtonsFollowLevelAndRound) {
    struct Case {
        int exp, round;
        std::size_t pages;
        bool complete;
    };
    const Case cases[] = {
        {0, 1, 1, false},                   // level 1: one page, nothing to turn to
        {kLevelStart[3] + 10, 1, 4, false}, // level 4: forms 1-4
        {0, 2, 10, true},                   // a later round: every form, whatever the level
        {kLevelStart[6], 3, 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("exp " + std::to_string(c.exp) + " round " + std::to_string(c.round));
        startAt(c.exp, c.round);
        ASSERT_NE(openBook(), nullptr);
        ASSERT_EQ(pages()->getPageCount(), c.pages);
        for (std::size_t i = 0; i < c.pages; ++i) {
            const Node* page = pages()->getPages()[i];
            std::vector<std::string> expected = {"share.png"};
            if (c.complete) {
                expected.push_back("complete.png");
            }
            if (i + 1 < c.pages) {
                expected.push_back("c_right.png");
            }
            if (i > 0) {
                expected.push_back("c_left.png");
            }
            EXPECT_EQ(buttons(page), expected) << "page " << i;
            EXPECT_EQ(brightMoons(page), static_cast<int>(i) + 1) << "page " << i;
            const Rabbit* rabbit = rabbitOn(page);
            ASSERT_NE(rabbit, nullptr);
            EXPECT_EQ(rabbit->getCurrentView(), static_cast<int>(i) + 1);
            EXPECT_GT(rabbit->getNumberOfRunningActions(), 0) << "the rabbit idles on its page";
        }
        // One close button over all the pages, which stays while they move.
        EXPECT_NE(book()->getChildByTag(Book::kCloseTag), nullptr);
        EXPECT_EQ(Headless::dump()["book"], (nlohmann::json{{"pages", c.pages}, {"current", 0}}));
        restart();
    }
}

TEST_F(BookScenes, EachFormHasItsNameAndItsRabbitStandsAtItsHeight) {
    startAt(0, 2);
    ASSERT_NE(openBook(), nullptr);
    const float heights[] = {0.57f, 0.56f, 0.54f, 0.54f, 0.57f, 0.57f, 0.54f, 0.54f, 0.5f, 0.54f};
    for (std::size_t i = 0; i < 10; ++i) {
        const Node* page = pages()->getPages()[i];
        EXPECT_FLOAT_EQ(rabbitOn(page)->getPositionY(), 1024 * heights[i]) << "page " << i;
        EXPECT_FLOAT_EQ(rabbitOn(page)->getPositionX(), Book::kFrameSize.width / 2) << "page " << i;
        // Its own form's picture, read with its sheet as the page was made.
        const stage::SpriteFrame* shown = rabbitOn(page)->getSpriteFrame();
        ASSERT_NE(shown, nullptr) << "page " << i;
        EXPECT_EQ(shown->name().rfind(Rabbit::prefixFilename(static_cast<int>(i) + 1) + "_t_", 0), 0u)
            << "page " << i << " shows " << shown->name();
        bool named = false, described = false;
        for (const auto& child : page->getChildren()) {
            if (auto* label = dynamic_cast<const stage::Label*>(child.get())) {
                named |= label->getString() == Book::_name[i];
                if (label->getString() == Book::_text[i]) {
                    described = true;
                    // The description wraps at 450 points and stays inside the 512-point frame.
                    EXPECT_LE(label->getContentSize().width, 450);
                    const stage::Rect box = label->getBoundingBox();
                    EXPECT_GT(box.minY(), 0.52f * 1024 - 400 + 20) << "page " << i;
                }
            }
        }
        EXPECT_TRUE(named) << "page " << i;
        EXPECT_TRUE(described) << "page " << i;
    }
    EXPECT_EQ(brightMoons(pages()->getPages()[8]), 9);
    EXPECT_EQ(brightMoons(pages()->getPages()[9]), 10);
}

TEST_F(BookScenes, ArrowsAndSwipesTurnThePages) {
    startAt(kLevelStart[3], 1);
    ASSERT_NE(openBook(), nullptr);
    audio().clear();
    tapShown("c_right.png");
    EXPECT_TRUE(pages()->isScrolling());
    Headless::wait(0.35);
    EXPECT_EQ(pages()->getCurrentPageIndex(), 1u);
    EXPECT_FALSE(pages()->isScrolling());
    const float viewLeft = pages()->convertToWorldSpace({0, 0}).x;
    EXPECT_FLOAT_EQ(pages()->getPages()[1]->convertToWorldSpace({0, 0}).x, viewLeft);
    EXPECT_TRUE(stage::Log::contains("next 4"));
    EXPECT_TRUE(stage::Log::contains("current index 1"));
    EXPECT_TRUE(stage::Log::contains("type=0"));
    tapShown("c_right.png");
    Headless::wait(0.35);
    tapShown("c_left.png");
    Headless::wait(0.35);
    EXPECT_EQ(pages()->getCurrentPageIndex(), 1u);
    EXPECT_EQ(effects("btn.mp3"), 3);

    // A slow drag over most of a page follows the finger and settles on the nearest page.
    Headless::down(600, 400);
    Headless::frames(1);
    for (int x = 590; x >= 200; x -= 10) {
        Headless::move(static_cast<float>(x), 400);
        Headless::frames(1);
    }
    EXPECT_TRUE(pages()->isDragging());
    EXPECT_NEAR(pages()->getPages()[1]->convertToWorldSpace({0, 0}).x - viewLeft, -390, 12)
        << "the page follows the finger";
    Headless::wait(0.5); // held still: no flick
    Headless::up(200, 400);
    Headless::wait(0.4);
    EXPECT_EQ(pages()->getCurrentPageIndex(), 2u);
    // A quick flick turns one page, short as it is.
    Headless::swipe(400, 400, 300, 400, 0.05);
    Headless::wait(0.4);
    EXPECT_EQ(pages()->getCurrentPageIndex(), 3u);
    // The same distance slowly springs back.
    Headless::swipe(300, 400, 400, 400, 1.0);
    Headless::wait(0.4);
    EXPECT_EQ(pages()->getCurrentPageIndex(), 3u);
    EXPECT_EQ(Headless::dump()["book"]["current"], 3);
    EXPECT_EQ(data().getExp(), kLevelStart[3]) << "touches in the book never reach the meadow";
}

// On a phone the book is scaled down to fit: a slow drag a little past half of the page the player
// sees turns it, a little short of half springs back, and while the finger drags, the next page's
// frame follows right after this one's, with no meadow between them.
TEST_F(BookScenes, OnAPhoneASlowDragPastHalfAPageTurnsIt) {
    screen_ = {390, 844};
    startAt(kLevelStart[3], 1);
    ASSERT_NE(openBook(), nullptr);
    const stage::Rect view = boxes::box(pages());
    const float half = view.size.width / 2;
    ASSERT_LT(view.size.width, 473) << "fitted to the phone's width";
    const auto frameBox = [&](std::size_t page) {
        for (const auto& child : pages()->getPages()[page]->getChildren()) {
            if (child->getContentSize().width == Book::kFrameSize.width) {
                return boxes::box(child.get());
            }
        }
        ADD_FAILURE() << "no frame on page " << page;
        return stage::Rect();
    };
    const auto slowDrag = [&](float by, bool checkSeam) {
        const float y = view.minY() + view.size.height * 0.4f;
        const float from = view.maxX() - 20;
        Headless::down(from, y);
        Headless::frames(1);
        for (int step = 1; step <= 40; ++step) {
            Headless::move(from - by * static_cast<float>(step) / 40, y);
            Headless::frames(1);
        }
        if (checkSeam) {
            EXPECT_TRUE(pages()->isDragging());
            EXPECT_NEAR(frameBox(1).minX(), frameBox(0).maxX(), 1) << "the frames of two pages abut";
            // And the finger took the page with it.
            EXPECT_NEAR(frameBox(0).minX(), view.minX() - by + 10, 2);
        }
        Headless::wait(0.5); // held still: no flick
        Headless::up(from - by, y);
        Headless::wait(0.4);
    };
    // The drag starts to move the pages after its first 10 points.
    slowDrag(half - 15 + 10, true);
    EXPECT_EQ(pages()->getCurrentPageIndex(), 0u) << "short of half a page";
    slowDrag(half + 15 + 10, false);
    EXPECT_EQ(pages()->getCurrentPageIndex(), 1u) << "past half a page";
}

TEST_F(BookScenes, OnlyThePagesInViewAreShownAndTheirButtonsAnswer) {
    startAt(0, 2);
    ASSERT_NE(openBook(), nullptr);
    // Ten pages exist, but only the one in view may be visible; otherwise a tap on a button by its
    // frame name could find the same button on another page.
    const auto& all = pages()->getPages();
    EXPECT_TRUE(all[0]->isVisible());
    for (std::size_t i = 1; i < all.size(); ++i) {
        EXPECT_FALSE(all[i]->isVisible()) << "page " << i;
    }
    Headless::down(600, 400);
    Headless::frames(1);
    // A drag of 200 points to the left uncovers a strip for the second page, while the third stays
    // out of view.
    Headless::move(400, 400);
    Headless::frames(1);
    EXPECT_TRUE(all[0]->isVisible());
    EXPECT_TRUE(all[1]->isVisible()) << "the next page slides in with the finger";
    EXPECT_FALSE(all[2]->isVisible());
    Headless::up(400, 400);
    Headless::wait(0.5);
    // Share answers from the page in view only: page index 2 shares the third picture.
    pages()->setCurrentPageIndex(2);
    // Forgets earlier service calls, so the single share expected below is the one this tap
    // causes.
    services_->clearCalls();
    tapShown("share.png");
    const auto shares = services_->callsTo("openTweetDialog");
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(shares[0].args[0].asString(),
              std::string("うさぎの新たな進化に刮目せよ！？【無料育成ゲーム】 #") +
                  usagi::settings::kShareHashtag + " " + usagi::settings::kShareUrl);
    const std::string image = shares[0].args[1].asString();
    EXPECT_EQ(image, stage::FileUtils::getInstance().fullPathForFilename("share/share_3.jpg"));
    // Both sides of the previous check depend on the same lookup, so this line ties the result to
    // the file name itself.
    EXPECT_NE(image.find("share/share_3.jpg"), std::string::npos);
}

TEST_F(BookScenes, CloseSlidesTheBookAwayAndTheBackKeyClosesAtOnce) {
    startAt(kLevelStart[1]);
    audio().clear();
    ASSERT_NE(openBook(), nullptr);
    EXPECT_EQ(effects("btn.mp3"), 1);
    ASSERT_NE(game()->getChildByTag(tag::DimOverlay), nullptr);
    // Opening the book hides the top ad icon. Closing must bring it back at the tap, before the
    // slide has finished.
    EXPECT_FALSE(Headless::dump()["ads"]["top"]["shown"].get<bool>());

    tapShown("close.png");
    EXPECT_EQ(effects("btn.mp3"), 2);
    EXPECT_TRUE(Headless::dump()["ads"]["top"]["shown"].get<bool>());
    // Nine frames at 60 per second are 0.15 s. With the eleven that follow it makes a third of a
    // second, by which time the book and its dim overlay must be gone.
    Headless::frames(9);
    ASSERT_NE(book(), nullptr);
    EXPECT_LT(book()->getPositionY(), -300) << "half way down after 0.15 s";
    Headless::frames(11);
    EXPECT_EQ(book(), nullptr);
    EXPECT_EQ(game()->getChildByTag(tag::DimOverlay), nullptr);
    EXPECT_TRUE(Headless::dump()["book"].is_null());

    ASSERT_NE(openBook(), nullptr);
    Headless::keyBack();
    // One frame is all the back key gets: unlike the close button it removes the book without a
    // slide.
    Headless::frames(1);
    EXPECT_EQ(book(), nullptr);
    EXPECT_EQ(game()->getChildByTag(tag::DimOverlay), nullptr);
    EXPECT_TRUE(Headless::dump()["ads"]["top"]["shown"].get<bool>())
        << "the back key gives the top icon back as the close button does";
    // The meadow takes taps again.
    const int exp = data().getExp();
    // A meal that raises the affection shows that no leftover of the book still swallows touches.
    feedCabbage();
    EXPECT_GT(data().getExp(), exp);
}

TEST_F(BookScenes, SoundOffKeepsTheBookSilent) {
    // Set before the meadow starts, and no sound record is cleared afterwards, so the final check
    // covers everything from the launch to the closing of the book.
    stage::UserDefault::getInstance().setIntegerForKey("keysound", 0);
    startAt(kLevelStart[3], 2);
    ASSERT_NE(openBook(), nullptr);
    tapShown("c_right.png");
    Headless::wait(0.4);
    tapShown("c_left.png");
    Headless::wait(0.4);
    tapShown("close.png");
    Headless::wait(0.4);
    EXPECT_EQ(book(), nullptr);
    EXPECT_TRUE(effectsPlayed().empty());
}

TEST_F(BookScenes, TheBookButtonSitsBottomRightAndTurnsGreyWhenPressed) {
    startAt(0);
    Node* menu = game()->getChildByTag(tag::BookButton);
    ASSERT_NE(menu, nullptr);
    auto* item = dynamic_cast<stage::MenuItemSprite*>(menu->getChildren().front().get());
    ASSERT_NE(item, nullptr);
    // Both states use the same picture, so the grey tint is the only thing that marks the pressed
    // button.
    EXPECT_EQ(item->getNormalImage()->dump()["frame"], "collection.png");
    EXPECT_EQ(item->getSelectedImage()->dump()["frame"], "collection.png");
    EXPECT_EQ(item->getNormalImage()->getColor(), stage::Color3B::white());
    EXPECT_EQ(item->getSelectedImage()->getColor(), stage::Color3B::gray());
    const stage::Rect box = item->getBoundingBox();
    EXPECT_FLOAT_EQ(box.maxX(), 768 * 0.99f);
    // The right edge is at 768 * 0.99 = 760.32. The bottom edge is at 768 / 350 * 50 + 10, about
    // 119.7: a strip 50 units high, scaled from a width of 350 to the canvas, plus a gap of 10.
    EXPECT_FLOAT_EQ(box.minY(), 768.0f / 350 * 50 + 10);
}

// State 8 is one below the 9 that startAt writes for a finished tutorial, so this is the last
// state in which the button must stay dead. The tap may not even make a sound.
TEST_F(BookScenes, TheBookButtonDoesNothingBeforeTheTutorialEnds) {
    writeSave({{"tutorialstate", Value(8)}, {"numstart", Value(3)}, {"exp", Value(kLevelStart[2])}});
    startOnMeadow();
    audio().clear();
    tapShown("collection.png");
    Headless::frames(2);
    EXPECT_EQ(book(), nullptr);
    EXPECT_EQ(game()->getChildByTag(tag::DimOverlay), nullptr);
    EXPECT_TRUE(effectsPlayed().empty());
    EXPECT_TRUE(services_->callsTo("openTweetDialog").empty());
}

TEST_F(BookScenes, FeedingThroughTheLastLevelEndsTheRoundInTheEnding) {
    // One meal short of the end of the round, at the last form.
    startAt(kRoundEnd - 12, 1, {{"currentnum", Value(2)}, {"tweetlevel", Value(10)}, {"reviewflg", Value(true)}});
    Game* meadow = game();                    // alive until the transition has ended
    meadow->getRabbit()->changeAppearance(1); // a meal of form 1 is worth 12
    // The save holds 20000 - 12 = 19988, and the meal of 12 brings it to exactly 20000. Round and
    // level change with the meal itself, before the level-up notification is sent.
    feedCabbage();
    EXPECT_EQ(data().getRound(), 2);
    EXPECT_EQ(data().getLevel(), 1);
    NotificationLog notes({"levelup"});
    // Waits for up to 360 frames, or six seconds, but stops on the frame that brings the
    // notification, so the transition is seen while it is still running.
    for (int i = 0; i < 6 * 60 && notes.count("levelup") == 0; ++i) {
        Headless::frames(1);
    }
    ASSERT_EQ(notes.count("levelup"), 1);
    EXPECT_EQ(transition(), "shrinkgrow");
    EXPECT_EQ(meadow->getChildByTag(tag::MessageWindow), nullptr) << "no evolution window after the round";
    EXPECT_EQ(dynamic_cast<stage::Label*>(meadow->getChildByTag(tag::RoundLabel))->getString(), "2周目");
    // The leaving meadow hears nothing more (a second level-up would lay another meadow picture).
    auto pictures = [meadow] {
        int n = 0;
        for (const auto& child : meadow->getChildren()) {
            n += child->getTag() == tag::Background;
        }
        return n;
    };
    // The count is taken before the two notifications are posted by hand. A meadow that still
    // listened would add a background picture and change it.
    const int laid = pictures();
    stage::NotificationCenter::getInstance()->postNotification("levelup");
    stage::NotificationCenter::getInstance()->postNotification("bookclose");
    EXPECT_EQ(pictures(), laid);
    // The transition ends during this wait, so the `meadow` pointer must not be used after it.
    Headless::wait(0.55);
    EXPECT_EQ(sceneLayer(), "Ending");
    EXPECT_EQ(transition(), "");
    // Starting the first meadow raised the count from 3 to 4, and going to the ending must not
    // build another.
    EXPECT_EQ(data().getNumStart(), 4) << "no meadow was built on the way";
}

// Follows the long way round from the book: ending screen, story, meadow. Only the step from the
// ending screen to the story happens without a transition, which is why nothing is waited for
// after that tap.
TEST_F(BookScenes, TheCompleteButtonLeadsToTheStoryAndBackToTheNextRoundsMeadow) {
    startAt(kLevelStart[2], 2);
    ASSERT_NE(openBook(), nullptr);
    tapShown("complete.png");
    EXPECT_EQ(transition(), "shrinkgrow");
    Headless::wait(0.55);
    ASSERT_EQ(sceneLayer(), "Ending");
    EXPECT_EQ(audio().musicFile(), "bgm.mp3") << "the ending screen changes no music";

    // The story button: the story at once, with its own music.
    Headless::tap(384, 0.25f * 1024);
    EXPECT_EQ(sceneLayer(), "Ending2");
    EXPECT_EQ(transition(), "");
    EXPECT_EQ(audio().musicFile(), "op.mp3");
    EXPECT_TRUE(audio().isBackgroundMusicPlaying());
    // Taps anywhere but on SKIP are taken and do nothing.
    Headless::tap(384, 512);
    Headless::tap(100, 900);
    EXPECT_EQ(sceneLayer(), "Ending2");
    // The story runs to its end: the text has left the screen 31.1 s after the start.
    Headless::wait(31.0);
    // Checked just before the end as well as just after it, so a story that finishes too early
    // fails here and one that finishes too late fails below.
    EXPECT_EQ(sceneLayer(), "Ending2");
    EXPECT_EQ(transition(), "");
    Headless::wait(0.07); // 31.0 s and four frames of taps before: within three frames of 31.1 s
    EXPECT_EQ(transition(), "shrinkgrow");
    Headless::wait(0.55);
    ASSERT_EQ(sceneLayer(), "Game");
    // Round 2 shows background1.jpg here, and round 3 shows background2.jpg in the next test: the
    // number in the name is one below the round.
    EXPECT_EQ(game()->getChildByTag(tag::Background)->dump()["frame"], "background1.jpg");
    // A search backwards from position 0 can only match at the very start, so this checks that the
    // label begins with 2.
    EXPECT_EQ(labelText(tag::RoundLabel).rfind("2", 0), 0u);
    EXPECT_EQ(data().getNumStart(), 5) << "one meadow more, after the story";
}

TEST_F(BookScenes, SkipAndTheBackButtonReturnToTheMeadowAndSoundOffIsSilent) {
    stage::UserDefault::getInstance().setIntegerForKey("keysound", 0);
    stage::UserDefault::getInstance().flush();
    writeSave({{"tutorialstate", Value(9)}, {"numstart", Value(3)}, {"round", Value(3)}});
    start([] { return Ending::createScene(); });
    ASSERT_EQ(sceneLayer(), "Ending");
    Headless::tap(384, 0.16f * 1024); // back to the meadow
    EXPECT_EQ(transition(), "shrinkgrow");
    // The layer already names the meadow while the transition runs; only the transition tells.
    Headless::wait(0.45);
    EXPECT_EQ(transition(), "shrinkgrow");
    Headless::wait(0.1);
    EXPECT_EQ(transition(), "");
    ASSERT_EQ(sceneLayer(), "Game");
    EXPECT_EQ(game()->getChildByTag(tag::Background)->dump()["frame"], "background2.jpg");

    restart();
    start([] { return Ending2::createScene(); });
    Headless::wait(5.0);
    Headless::tap(735, 155); // SKIP
    EXPECT_EQ(transition(), "shrinkgrow");
    Headless::wait(0.55);
    EXPECT_EQ(sceneLayer(), "Game");
    EXPECT_FALSE(audio().isBackgroundMusicPlaying());
    EXPECT_TRUE(effectsPlayed().empty());
}

TEST_F(BookScenes, TheStoryDissolvesDimsAndRises) {
    start([] { return Ending2::createScene(); });
    Node* layer = stage::Director::getInstance()->getStageScene()->getChildren().front().get();
    const auto& children = layer->getChildren();
    ASSERT_GE(children.size(), 5u);
    Node* before = children[1].get();
    Node* veil = children[2].get();
    ASSERT_FALSE(children[3]->getChildren().empty());
    Node* text = children[3]->getChildren().front().get(); // the lines, in the area they are shown in
    EXPECT_EQ(before->dump()["frame"], "ed_0.png");
    EXPECT_EQ(text->dump()["frame"], "ed_2.png");
    Headless::wait(0.95);
    EXPECT_EQ(before->getOpacity(), 255);
    EXPECT_FLOAT_EQ(text->getPositionY(), 0);
    Headless::wait(1.3); // 2.25 s: half way through the 2.5 s dissolve
    EXPECT_NEAR(before->getOpacity(), 128, 2);
    Headless::wait(1.3); // 3.55 s
    EXPECT_EQ(before->getOpacity(), 0);
    EXPECT_GT(text->getPositionY(), 0);
    EXPECT_EQ(veil->getOpacity(), 0);
    Headless::wait(2.5); // 6.05 s
    EXPECT_EQ(veil->getOpacity(), 190);
}
