#include <gtest/gtest.h>

#include <string>

#include "Book.h"
#include "Ending.h"
#include "Ending2.h"
#include "Golden.h"
#include "MeadowFixture.h"
#include "stage/ui/PageView.h"

using stage::Headless;
using stage::Value;

namespace {
// A book page is made of small elements (a moon is 30 points square, 900 pixels); the shared
// comparison lets only a few dozen pixels differ, so one wrong moon or arrow fails.
void expectSceneClosely(stage::Scene& scene, const std::string& name) {
    golden::expectScene(scene, name);
}
} // namespace

class BookGolden : public MeadowFixture {
protected:
    /// The book of a second round, open on page `index`.
    void openOnPage(std::size_t index) {
        writeSave(
            {{"numstart", Value(5)}, {"tutorialstate", Value(9)}, {"round", Value(2)}, {"exp", Value(150)}});
        startOnMeadow();
        Headless::wait(0.5);
        game()->showBookLayer();
        auto* book = dynamic_cast<Book*>(game()->getChildByTag(tag::Book));
        ASSERT_NE(book, nullptr);
        book->pageView()->setCurrentPageIndex(index);
        Headless::wait(0.5);
    }
    static stage::Scene& running() { return *stage::Director::getInstance()->getStageScene(); }
};

TEST_F(BookGolden, TheFirstFormsPageInTheSecondRound) {
    openOnPage(0);
    expectSceneClosely(running(), "book_form1_round2.png");
}

TEST_F(BookGolden, TheLastFormsPageInTheSecondRound) {
    openOnPage(9);
    expectSceneClosely(running(), "book_form10_round2.png");
}

TEST_F(BookGolden, TheCompletionScreen) {
    start([] { return Ending::createScene(); });
    Headless::wait(0.2);
    expectSceneClosely(running(), "ending.png");
}

TEST_F(BookGolden, TheEndingStoryHalfWayThroughItsScroll) {
    start([] { return Ending2::createScene(); });
    Headless::wait(1.1 + 15.0); // the text rises from 1.1 s to 31.1 s
    expectSceneClosely(running(), "ending2_halfway.png");
}
