// Drags on a page view narrower than the screen, so that a finger can travel more than a page: how
// far the pages turn when such a drag ends slowly or in a flick, either way.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "stage/headless/Headless.h"
#include "stage/scene/Director.h"
#include "stage/scene/Scene.h"
#include "stage/ui/PageView.h"

namespace {

using namespace stage;

constexpr float kLeft = 200, kWidth = 300, kY = 500;

class PageViewDrag : public testing::Test {
protected:
    void SetUp() override {
        Headless::reset();
        Headless::setUp({});
        scene = Scene::create();
        Director::getInstance()->runWithScene(scene);
        pages = PageView::create();
        pages->setTouchEnabled(true);
        pages->setContentSize({kWidth, 400});
        pages->setPosition(kLeft, 300);
        for (int i = 0; i < 5; ++i) {
            pages->addPage(Node::create());
        }
        pages->addEventListener([this](Ref*, int) { ++turns; });
        scene->addChild(pages);
        Headless::frames(1);
    }
    void TearDown() override { Headless::reset(); }

    /// A slow drag by `distance` points (negative: leftwards, to later pages) in 10-point steps a
    /// frame, then, when `flick` is not zero, a quick move of that many points over three frames
    /// (a finger's flick: 90 points there are 1800 points a second).
    void drag(float from, float distance, float flick) {
        Headless::down(from, kY);
        Headless::frames(1);
        const float step = distance < 0 ? -10.0f : 10.0f;
        float x = from;
        for (int i = 0; i < static_cast<int>(std::fabs(distance) / 10); ++i) {
            x += step;
            Headless::move(x, kY);
            Headless::frames(1);
        }
        Headless::wait(0.3); // held still: whatever speed the drag had is forgotten
        for (int i = 0; flick != 0 && i < 3; ++i) {
            x += flick / 3;
            Headless::move(x, kY);
            Headless::frames(1);
        }
        Headless::up(x, kY);
        Headless::frames(40);
    }
    /// Where the current page's left edge is on the screen.
    float currentLeft() const { return pages->getPages()[pages->getCurrentPageIndex()]->convertToWorldSpace({0, 0}).x; }

    RefPtr<Scene> scene;
    RefPtr<PageView> pages;
    int turns = 0;
};

TEST_F(PageViewDrag, ADragLongerThanAPageThatEndsInAFlickTurnsOnePage) {
    struct Case {
        const char* name;
        std::size_t startPage;
        float from, distance, flick;
        std::size_t endPage;
    };
    const Case cases[] = {
        {"on, a page and a third, flick on", 1, 480, -400, -90, 2},
        {"on, nearly two pages, flick on", 1, 490, -560, -90, 2},
        {"back, a page and a third, flick back", 3, 220, 400, 90, 2},
        {"back, nearly two pages, flick back", 3, 210, 560, 90, 2},
        {"on, a page and a third, flick back", 1, 480, -400, 90, 2},
        {"on, a page and a third, let go slowly", 1, 480, -400, 0, 2},
        {"on, nearly two pages, let go slowly", 1, 490, -560, 0, 3},
        {"back, nearly two pages, let go slowly", 3, 210, 560, 0, 1},
        {"on, under half a page, flick on", 1, 400, -60, -90, 2},
        {"on, under half a page, let go slowly", 1, 400, -60, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pages->setCurrentPageIndex(c.startPage);
        Headless::frames(1);
        turns = 0;
        drag(c.from, c.distance, c.flick);
        EXPECT_EQ(pages->getCurrentPageIndex(), c.endPage);
        EXPECT_NEAR(currentLeft(), kLeft, 1e-3) << "settled on the page";
        EXPECT_EQ(turns, 1) << "one turn reported";
        for (std::size_t i = 0; i < pages->getPages().size(); ++i) {
            EXPECT_EQ(pages->getPages()[i]->isVisible(), i == c.endPage) << "page " << i << " at rest";
        }
    }
}

TEST_F(PageViewDrag, AQuickDragHeldStillBeforeTheLiftIsNoFlick) {
    pages->setCurrentPageIndex(1);
    Headless::down(400, kY);
    Headless::frames(1);
    Headless::move(330, kY); // 70 points a frame: far quicker than a flick
    Headless::frames(1);
    Headless::move(260, kY);
    Headless::frames(1);
    Headless::wait(7.0 / 60); // still for a little longer than the release speed looks back
    Headless::up(260, kY);
    Headless::frames(40);
    EXPECT_EQ(pages->getCurrentPageIndex(), 1u) << "under half a page: back to where it was";
}

TEST_F(PageViewDrag, AFlickPastEitherEndStaysThereAndThePagesFollowAtHalfSpeedOutThere) {
    // Before the first page: 110 points out, the pages go 55.
    Headless::down(300, kY);
    Headless::frames(1);
    Headless::move(320, kY);
    Headless::frames(1);
    Headless::move(420, kY);
    Headless::frames(1);
    EXPECT_NEAR(currentLeft(), kLeft + 55, 1e-3);
    Headless::up(420, kY);
    Headless::frames(40);
    EXPECT_EQ(pages->getCurrentPageIndex(), 0u);
    EXPECT_NEAR(currentLeft(), kLeft, 1e-3);

    pages->setCurrentPageIndex(4);
    Headless::down(400, kY);
    Headless::frames(1);
    Headless::move(380, kY); // past the threshold of 10
    Headless::frames(1);
    Headless::move(280, kY); // 110 points beyond the last page's place: the pages go 55
    Headless::frames(1);
    EXPECT_NEAR(currentLeft(), kLeft - 55, 1e-3);
    for (float x = 260; x >= 220; x -= 20) { // and a flick on
        Headless::move(x, kY);
        Headless::frames(1);
    }
    Headless::up(220, kY);
    Headless::frames(40);
    EXPECT_EQ(pages->getCurrentPageIndex(), 4u);
    EXPECT_NEAR(currentLeft(), kLeft, 1e-3);
}

TEST_F(PageViewDrag, ThePagesFollowTheFingerFromWhereItPassedTheThresholdWithoutAJump) {
    pages->setCurrentPageIndex(2);
    Headless::down(400, kY);
    Headless::frames(1);
    Headless::move(395, kY); // within the threshold: nothing moves
    Headless::frames(1);
    EXPECT_NEAR(currentLeft(), kLeft, 1e-3);
    Headless::move(385, kY); // 15 in, 5 past the threshold
    Headless::frames(1);
    EXPECT_NEAR(currentLeft(), kLeft - 5, 1e-3);
    Headless::move(300, kY);
    Headless::frames(1);
    EXPECT_NEAR(currentLeft(), kLeft - 90, 1e-3);
    // Only the pages in the view are shown: the current one and the next, which has come in.
    const std::vector<Node*>& all = pages->getPages();
    std::vector<bool> shown;
    for (Node* p : all) {
        shown.push_back(p->isVisible());
    }
    EXPECT_EQ(shown, (std::vector<bool>{false, false, true, true, false}));
    Headless::up(300, kY);
    Headless::frames(40);
}

TEST_F(PageViewDrag, ATouchThatGoesDownBesideTheViewTurnsNothing) {
    pages->setCurrentPageIndex(2);
    // Down to the right of the view: not the page view's, however far it drags.
    Headless::swipe(kLeft + kWidth + 20, kY, kLeft + 20, kY, 0.1);
    Headless::frames(40);
    EXPECT_EQ(pages->getCurrentPageIndex(), 2u);
    EXPECT_EQ(turns, 0);

}

} // namespace
