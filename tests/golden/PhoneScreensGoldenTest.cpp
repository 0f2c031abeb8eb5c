// The windows on two phones held upright, where they are fitted to a screen narrower than their
// design: a 9:19.5 phone (390 × 844) and the narrowest shape the game meets (411 × 960, 9:21).
#include <gtest/gtest.h>

#include "Book.h"
#include "Golden.h"
#include "MeadowFixture.h"
#include "kits/PlaceholderIconAds.h"

using stage::Headless;
using stage::Value;

namespace {
// The name ends up in both the golden picture's file name and the test's name, so two phones must
// not share one.
struct Phone {
    const char* name;
    int width, height;
};
const Phone kPhones[] = {{"390x844", 390, 844}, {"411x960", 411, 960}};
} // namespace

// Each TEST_P below runs once per phone, with GetParam() giving the phone of the current run.
class PhoneGolden : public MeadowFixture, public ::testing::WithParamInterface<Phone> {
protected:
    void SetUp() override {
        MeadowFixture::SetUp();
        icons_ = usePlaceholderIcons();
        // Set here so that the phone's size is in place before a test body starts the game.
        screen_ = {static_cast<float>(GetParam().width), static_cast<float>(GetParam().height)};
    }
    void expect(const std::string& screen) {
        // Each phone has its own picture: "book" on the first one is compared with
        // book_390x844.png.
        golden::expectSceneOnScreen(*stage::Director::getInstance()->getStageScene(),
                                    screen + "_" + GetParam().name + ".png", GetParam().width, GetParam().height,
                                    icons_->overlay());
    }
    usagi::PlaceholderIconAds* icons_ = nullptr;
};

TEST_P(PhoneGolden, TheFirstTutorialMessage) {
    writeSave({{"numstart", Value(0)}, {"tutorialstate", Value(0)}});
    startOnMeadow();
    Headless::wait(2.0);
    // Ends the test here if the window did not open, rather than leaving it to a picture mismatch.
    ASSERT_NE(game()->getChildByTag(tag::MessageWindow), nullptr);
    expect("tutorial");
}

TEST_P(PhoneGolden, TheAdWindowWithItsIcons) {
    // No ad network serves here: the views show the maker's own apps.
    const std::string promo = std::string(USAGI_SOURCE_DIR) + "/assets/promo/";
    // The path is captured by copy, so the stored function does not depend on the local string.
    // Two pictures fill three places, the first one appearing twice.
    icons_->setHouseApps([promo] {
        return std::vector<std::string>{promo + "banner_a.png", promo + "banner_b.png", promo + "banner_a.png"};
    });
    startOnEmptyMeadow({{"exp", Value(250)}, {"patnum", Value(2)}});
    Headless::keyBack();
    Headless::wait(1.3);
    ASSERT_NE(game()->getChildByTag(tag::AdWindow), nullptr);
    expect("ad_window");
}

TEST_P(PhoneGolden, TheBook) {
    writeSave({{"numstart", Value(5)}, {"tutorialstate", Value(9)}, {"round", Value(2)}, {"exp", Value(150)}});
    startOnMeadow();
    Headless::wait(0.5);
    game()->showBookLayer();
    Headless::wait(0.5);
    ASSERT_NE(game()->getChildByTag(tag::Book), nullptr);
    expect("book");
}

// Three tests on two phones make six runs.
INSTANTIATE_TEST_SUITE_P(Phones, PhoneGolden, ::testing::ValuesIn(kPhones),
                         [](const ::testing::TestParamInfo<Phone>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so a phone called "9:21" would not do.
                             return std::string("phone_") + info.param.name;
                         });
