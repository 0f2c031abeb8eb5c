/*
 * Starts the meadow from a written save, lets it settle for a fixed time, and compares what it
 * draws with stored pictures. Two tests are plain comparisons. Another damages the mid-game scene
 * on purpose to show that the comparison notices, so it relies on the same save and picture as the
 * mid-game test. The last needs no stored picture: it hides one node at a time, renders again, and
 * takes the pixels that changed as that node's own.
 */
#include <gtest/gtest.h>

#include "Golden.h"
#include "MeadowFixture.h"

#include <algorithm>
#include <cstring>
#include <vector>

using stage::Headless;
using stage::Value;

class MeadowGolden : public MeadowFixture {
protected:
    /// The meadow after the tutorial, halfway through level 2, with two pats, four cabbages and five
    /// carrots, once the scene has settled.
    void startMidGame() {
        // Two tests start from this save and use the same stored picture, so a changed value here
        // affects both.
        writeSave({{"numstart", Value(5)},
                   {"tutorialstate", Value(9)},
                   {"exp", Value(250)},
                   {"patnum", Value(2)},
                   {"lastpattime", Value(static_cast<long long>(kEpoch))},
                   {"currentnum", Value(4)},
                   {"food2currentnum", Value(5)},
                   {"lastspawntime", Value(static_cast<long long>(kEpoch))}});
        startOnMeadow();
        Headless::wait(1.0);
    }
};

TEST_F(MeadowGolden, FirstStartWithTheFirstTutorialMessage) {
    writeSave({{"numstart", Value(1)}});
    startOnMeadow();
    // The pop-up ends at 0.5 + 1.2 = 1.7 s, which leaves 0.3 s before the picture is taken.
    Headless::wait(2.0); // the message is due after 0.5 s and pops up 1.2 s later
    ASSERT_NE(game()->getChildByTag(tag::MessageWindow), nullptr);
    golden::expectScene(*stage::Director::getInstance()->getStageScene(), "meadow_first_start.png");
}

TEST_F(MeadowGolden, MidGameWithTheBarHalfFullTwoPatsAndCarrots) {
    startMidGame();
    golden::expectScene(*stage::Director::getInstance()->getStageScene(), "meadow_mid_game.png");
}

namespace {
/// Keeps a surface from the renderer and frees it.
struct Picture {
    // Takes ownership of the surface. Copying is deleted because two destructors would free the
    // same one.
    explicit Picture(SDL_Surface* s) : surface(s) {}
    ~Picture() { SDL_FreeSurface(surface); }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    // Rows are stepped by pitch, which may exceed four bytes times the width. Neither coordinate
    // is checked, and y counts down from the top.
    std::uint8_t* at(int x, int y) const {
        return static_cast<std::uint8_t*>(surface->pixels) + y * surface->pitch + x * 4;
    }
    SDL_Surface* surface;
};

/// The pixels where `a` and `b` differ at all.
std::vector<bool> footprint(const Picture& a, const Picture& b) {
    // The size comes from `a` alone, so `b` must be at least as large. Pixel (x, y) is stored at y
    // * width + x.
    std::vector<bool> out(static_cast<size_t>(a.surface->w * a.surface->h));
    for (int y = 0; y < a.surface->h; ++y) {
        for (int x = 0; x < a.surface->w; ++x) {
            out[static_cast<size_t>(y * a.surface->w + x)] = std::memcmp(a.at(x, y), b.at(x, y), 4) != 0;
        }
    }
    return out;
}
} // namespace

// The comparison must see one HUD icon drawn wrong, and a 20 × 20 patch anywhere.
TEST_F(MeadowGolden, ASmallWrongElementFailsTheComparison) {
    startMidGame();
    stage::Scene& scene = *stage::Director::getInstance()->getStageScene();
    SDL_Surface* loaded =
        IMG_Load((std::string(USAGI_SOURCE_DIR) + "/tests/golden/images/meadow_mid_game.png").c_str());
    ASSERT_NE(loaded, nullptr);
    // Conversion gives four bytes a pixel whatever the PNG held, and makes a new surface, so the
    // loaded one can be freed at once.
    Picture golden(SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0));
    SDL_FreeSurface(loaded);
    {
        Picture right(golden::renderScene(scene));
        // The untouched scene has to match first, or the failures expected below would prove
        // nothing.
        EXPECT_TRUE(golden::compare(golden.surface, right.surface).matches());
        // A 20 × 20 patch of another colour.
        for (int y = 500; y < 520; ++y) {
            for (int x = 100; x < 120; ++x) {
                std::uint8_t* p = right.at(x, y);
                // Flipping one bit shifts the byte by exactly 64 without wrapping: 200 becomes
                // 136, and 16 becomes 80.
                p[0] = static_cast<std::uint8_t>(p[0] ^ 0x40);
            }
        }
        EXPECT_FALSE(golden::compare(golden.surface, right.surface).matches());
    }
    // The used-up hand drawn bright.
    stage::Node* hands = game()->getChildByTag(tag::Hands);
    ASSERT_NE(hands, nullptr);
    hands->getChildren().back()->setColor({255, 255, 255});
    Picture wrongHand(golden::renderScene(scene));
    const golden::Diff d = golden::compare(golden.surface, wrongHand.surface);
    EXPECT_FALSE(d.matches()) << d.differing << " pixels differ";
}

// No HUD text lies under another element of the HUD: where a label has ink, nothing drawn above it
// shows, in round 2 with every label present.
TEST_F(MeadowGolden, HudTextIsNeverUnderAnotherElement) {
    writeSave({{"numstart", Value(5)},
               {"tutorialstate", Value(9)},
               {"round", Value(2)},
               {"reviewflg", Value(true)},
               {"exp", Value(50)},
               {"patnum", Value(2)},
               {"lastpattime", Value(static_cast<long long>(kEpoch))},
               {"currentnum", Value(0)},
               {"lastspawntime", Value(static_cast<long long>(kEpoch + 100000))}});
    startOnMeadow();
    Headless::wait(1.0);
    Game* g = game();
    g->getPlayLayer()->setVisible(false); // the meadow's life is not the HUD
    ASSERT_EQ(labelText(tag::RoundLabel), "2周目");
    stage::Scene& scene = *stage::Director::getInstance()->getStageScene();
    const int labels[] = {tag::AffectionLabel, tag::RoundLabel, tag::RecoveryLabel, tag::CarrotLabel,
                          tag::PatLabel};
    const int above[] = {tag::Hands,           tag::AffectionBar, tag::BarFrame,
                         tag::RecommendButton, tag::BookButton,   tag::SoundButton};
    for (const int e : above) {
        stage::Node* element = g->getChildByTag(e);
        if (!element) {
            continue;
        }
        Picture all(golden::renderScene(scene));
        element->setVisible(false);
        // No time passes between the renders, so the hidden element is the only difference between
        // them.
        Picture without(golden::renderScene(scene));
        const std::vector<bool> shows = footprint(all, without);
        for (const int l : labels) {
            stage::Node* label = g->getChildByTag(l);
            ASSERT_NE(label, nullptr) << l;
            label->setVisible(false);
            Picture bare(golden::renderScene(scene));
            label->setVisible(true);
            // Ink is measured with the element still hidden. With it showing, covered text would
            // change no pixel and the overlap would go unnoticed.
            const std::vector<bool> ink = footprint(without, bare);
            long under = 0;
            // The bounds start inside out so that the first hit sets all four.
            int left = 768, right = -1, top = 1024, bottom = -1;
            for (size_t i = 0; i < ink.size(); ++i) {
                if (ink[i] && shows[i]) {
                    ++under;
                    // Undoes the row-by-row index for a canvas 768 wide: 77000 gives x 200, y 100.
                    const int x = static_cast<int>(i % 768), y = static_cast<int>(i / 768);
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
            EXPECT_EQ(under, 0) << "label " << l << " lies under element " << e << " at x " << left << "-"
                                << right << ", y " << top << "-" << bottom << " from the top";
        }
        // Shown again so that the next element is measured against the full display.
        element->setVisible(true);
    }
}
