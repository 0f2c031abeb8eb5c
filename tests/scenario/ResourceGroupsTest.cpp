// A page brings the game's files after its first frame, a group at a time: each scene waits for
// its own group (and for no other), and goes on once it is there.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "MeadowFixture.h"
#include "Opening.h"
#include "ResourceGroups.h"
#include "Splash.h"
#include "stage/io/FileUtils.h"

using stage::Headless;
using stage::Value;

// Plays the part of the page for the scenes under test. A group counts as still on its way while
// its name is in pending_, so a test fills that set before the start and erases a name to let the
// group arrive.
class ResourceGroups : public MeadowFixture {
protected:
    void SetUp() override {
        MeadowFixture::SetUp();
        // The check reads pending_ anew at each call, so an erase takes effect at the next
        // question without installing it again.
        stage::FileUtils::getInstance().setResourcesPendingCheck([this](const std::string& group) {
            asked_.insert(group);
            return pending_.count(group) > 0;
        });
    }
    void TearDown() override {
        // The check holds a pointer to this fixture, while FileUtils is a singleton that outlives
        // it; left in place, it would reach into a destroyed object.
        stage::FileUtils::getInstance().setResourcesPendingCheck(nullptr);
        MeadowFixture::TearDown();
    }
    // Looks only at the first child of the running scene. The result is nullptr when there is no
    // scene, when the scene is empty, or when that child is of another type.
    template <class Layer>
    static Layer* shown() {
        stage::Scene* scene = stage::Director::getInstance()->getStageScene();
        return scene && !scene->getChildren().empty() ? dynamic_cast<Layer*>(scene->getChildren().front().get())
                                                      : nullptr;
    }

    std::set<std::string> pending_;
    std::set<std::string> asked_;
};

TEST_F(ResourceGroups, AReturningPlayersMeadowWaitsForItsFilesButNotForItsMusic) {
    writeSave({{"numstart", Value(4)}, {"tutorialstate", Value(9)}});
    // All five groups are held back, so a meadow that waited for one too many would fail to appear
    // after the single erase below.
    pending_ = {resources::kMeadow, resources::kMusic, resources::kOpening, resources::kBook, resources::kEndings};
    start({});
    EXPECT_TRUE(audio().preloads().empty()) << "no sound is loaded before its file is there";
    Headless::wait(4);
    EXPECT_NE(shown<Splash>(), nullptr) << "the splash stays while the meadow's files are on their way";
    EXPECT_FALSE(stage::Log::contains("not found")) << "nothing is looked for before it is there";

    pending_.erase(resources::kMeadow);
    Headless::wait(0.8);
    ASSERT_NE(game(), nullptr) << "the meadow comes once its own files are there, the others still away";
    EXPECT_FALSE(audio().isBackgroundMusicPlaying());
    pending_.erase(resources::kMusic);
    Headless::wait(0.2);
    EXPECT_TRUE(audio().isBackgroundMusicPlaying()) << "the music starts once it is there";
    EXPECT_EQ(audio().musicFile(), "bgm.mp3");
    for (const std::string& line : stage::Log::recent()) {
        // Reads as "if the line starts with audio:, it must not contain not found"; rfind with
        // position 0 matches only at the start, and other lines pass.
        EXPECT_TRUE(line.rfind("audio:", 0) != 0 || line.find("not found") == std::string::npos) << line;
    }
}

TEST_F(ResourceGroups, ANewPlayersOpeningWaitsForItsFilesAndTheMeadowForItsOwn) {
    pending_ = {resources::kMeadow, resources::kOpening};
    start({});
    Headless::wait(3);
    EXPECT_NE(shown<Splash>(), nullptr);
    EXPECT_TRUE(asked_.count(resources::kOpening)) << "the splash asks for the opening's files";
    pending_.erase(resources::kOpening);
    Headless::wait(0.8);
    ASSERT_NE(shown<Opening>(), nullptr) << "the opening does not wait for the meadow's files";
    // Tapped while kMeadow is still pending, so the skip has to be remembered until the group
    // arrives.
    Headless::tap(735, 155); // SKIP
    Headless::wait(2);
    EXPECT_NE(shown<Opening>(), nullptr) << "the opening's last picture stays until the meadow's files are there";
    EXPECT_EQ(game(), nullptr);
    pending_.erase(resources::kMeadow);
    Headless::wait(0.8);
    ASSERT_NE(game(), nullptr);
    EXPECT_EQ(data().getNumStart(), 1) << "one start counted, however many taps and checks";
}

TEST_F(ResourceGroups, TheBookOpensOnceItsPicturesAreThere) {
    pending_ = {resources::kBook};
    startOnEmptyMeadow({});
    ASSERT_NE(game(), nullptr);
    game()->showBookLayer();
    game()->showBookLayer(); // a second tap while it waits
    Headless::wait(1);
    EXPECT_EQ(game()->getChildByTag(tag::Book), nullptr) << "no book without its pictures";
    pending_.clear();
    Headless::wait(0.2);
    ASSERT_NE(game()->getChildByTag(tag::Book), nullptr);
    int books = 0;
    // getChildByTag returns a single child and would hide a duplicate, so the children are
    // counted: each comparison adds 1 or 0.
    for (const auto& child : game()->getChildren()) {
        books += child->getTag() == tag::Book;
    }
    EXPECT_EQ(books, 1) << "two taps while it waited open one book";
}
