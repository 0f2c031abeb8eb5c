// The meadow holds the pictures of the form it shows, not all ten: each of the rabbit's four sheets
// is 3.2 MB decoded, and a start that read them all held 13 MB for the one form on the screen. A
// form's sheet is read when the form first shows, on the meadow as in the book.
#include <gtest/gtest.h>

#include <string>

#include "MeadowFixture.h"
#include "stage/render/SpriteFrameCache.h"

namespace {
class RabbitSheets : public MeadowFixture {
protected:
    // The sheets read now, as a string of their numbers ("0", "01"...).
    static std::string sheetsRead() {
        std::string read;
        for (int sheet = 0; sheet < 4; ++sheet) {
            if (stage::SpriteFrameCache::getInstance().isSheetLoaded("rabbit" + std::to_string(sheet) + ".plist")) {
                read += std::to_string(sheet);
            }
        }
        return read;
    }
};
} // namespace

TEST_F(RabbitSheets, TheMeadowReadsTheSheetOfTheFormItShowsAndTheNextWhenTheFormChanges) {
    stage::TextureCache::getInstance().removeAllTextures();
    stage::SpriteFrameCache::getInstance().removeSpriteFrames();
    startOnEmptyMeadow({});
    Rabbit* rabbit = game()->getRabbit();
    ASSERT_NE(rabbit, nullptr);
    ASSERT_EQ(rabbit->getCurrentView(), 1);
    EXPECT_EQ(sheetsRead(), "0") << "a first start reads the sheets of forms it does not show";
    struct Step {
        int form;
        const char* read; // the sheets read once it shows
        // How the form first shows: standing at once (as in the book and after a level-up), or
        // patted in the middle of the change, before it has shown standing.
        bool patFirst;
    };
    // Forms in the order a player reaches them: a sheet is read with its first form, and the one
    // after it only when a form of it shows.
    const Step steps[] = {{2, "0", false}, {3, "0", true},    {4, "01", false},  {6, "01", true},
                          {7, "012", true}, {8, "012", false}, {9, "0123", false}, {10, "0123", true}};
    for (const Step& step : steps) {
        SCOPED_TRACE("form " + std::to_string(step.form));
        stage::Log::clear();
        rabbit->stopAllActions();
        rabbit->Character::setStay();
        if (step.patFirst) {
            ASSERT_TRUE(rabbit->changeAppearanceScale(step.form));
            rabbit->animPat();
        } else {
            ASSERT_TRUE(rabbit->changeAppearance(step.form));
            ASSERT_NE(rabbit->getSpriteFrame(), nullptr);
            EXPECT_EQ(rabbit->getSpriteFrame()->name(), Rabbit::prefixFilename(step.form) + "_t_0.png");
        }
        EXPECT_EQ(sheetsRead(), step.read);
        stage::Headless::frames(120);
        // Every pose of the form is there: standing, idling, walking, eating, patted.
        rabbit->stopAllActions();
        rabbit->Character::setStay();
        ASSERT_TRUE(rabbit->changeAppearance(step.form));
        rabbit->setStay();
        stage::Headless::frames(90);
        rabbit->moveTo(rabbit->getPosition());
        stage::Headless::frames(90);
        rabbit->animPat();
        stage::Headless::frames(60);
        rabbit->randomMove();
        stage::Headless::frames(60);
        EXPECT_FALSE(stage::Log::contains("no sprite frame"));
        const auto* frame = rabbit->getSpriteFrame();
        ASSERT_NE(frame, nullptr);
    }
}
