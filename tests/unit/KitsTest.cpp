#include <gtest/gtest.h>

#include "TempDir.h"
#include "kits/GrowthPush.h"
#include "kits/NendIconModule.h"
#include "kits/PlaceholderIconAds.h"
#include "stage/scene/Sprite.h"

#include "stage/base/Log.h"
#include "stage/scene/Director.h"
#include "stage/scene/Node.h"
#include <fstream>

namespace {

using growthpush::GrowthPush;
using usagi::IconSet;

// Keeps what reaches the back end, in order, as text.
class RecordingIconBackend final : public usagi::IconAdBackend {
public:
    // The vector is borrowed, not owned: the test keeps it to read the calls after handing this
    // object over, so it has to live for as long as calls can arrive.
    explicit RecordingIconBackend(std::vector<std::string>& calls) : calls_(calls) {}
    void createLoader(IconSet set, const std::string& apiKey, const std::string& spotId) override {
        calls_.push_back(name(set) + " loader " + apiKey + " " + spotId);
    }
    // Coordinates are cut to whole numbers so that the text has no decimals: {668, 964} becomes
    // "top view 668,964".
    void createView(IconSet set, stage::Vec2 p) override {
        calls_.push_back(name(set) + " view " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
    }
    void load(IconSet set) override { calls_.push_back(name(set) + " load"); }
    void setShown(IconSet set, bool shown) override {
        calls_.push_back(name(set) + (shown ? " show" : " hide"));
    }
    void setPaused(IconSet set, bool paused) override {
        calls_.push_back(name(set) + (paused ? " pause" : " resume"));
    }

private:
    // Anything but Center is called top. The words match the keys of the module's state map,
    // though the two are not linked.
    static std::string name(IconSet set) { return set == IconSet::Center ? "center" : "top"; }
    std::vector<std::string>& calls_;
};

// The services under test are static, so they are reset on both sides of a test. The log is
// cleared only beforehand, which is enough to keep a line from an earlier test from satisfying a
// contains() check.
class KitsTest : public testing::Test {
protected:
    void SetUp() override {
        NendIconModule::reset();
        GrowthPush::reset();
        stage::Log::clear();
    }
    void TearDown() override {
        NendIconModule::reset();
        GrowthPush::reset();
    }

    // Returns one set's part of the state by value, so a result kept in a variable is a snapshot
    // that later calls to the module do not change.
    static stage::ValueMap set(const char* name) {
        return NendIconModule::state().asValueMap().at(name).asValueMap();
    }
};

const std::string kKey = "00112233445566778899aabbccddeeff00112233";

TEST_F(KitsTest, ANewLoaderReplacesTheViewsOfItsSetOnly) {
    // A game scene is built, and after an ending built again: the second build must not stack icons.
    for (int scene = 0; scene < 2; ++scene) {
        NendIconModule::createNADIconLoader(kKey, "100002");
        NendIconModule::createNADIconView({314, 612});
        NendIconModule::createNADIconView({134, 612});
        NendIconModule::createNADIconView({494, 612});
        NendIconModule::load();
        NendIconModule::hideNADIconView();
        NendIconModule::createNADIconLoader2(kKey, "100001");
        NendIconModule::createNADIconView2({668, 964});
        NendIconModule::load2();
        NendIconModule::showNADIconView2();
    }
    // Two rounds made six centre views and two loads in all; three views and one load remain
    // because the second loader dropped what the first had gathered.
    const auto center = set("center");
    EXPECT_EQ(center.at("views").asValueVector().size(), 3u);
    EXPECT_EQ(center.at("loads").asInt(), 1);
    EXPECT_FALSE(center.at("shown").asBool());
    EXPECT_EQ(center.at("spot").asString(), "100002");
    const auto top = set("top");
    EXPECT_EQ(top.at("views").asValueVector().size(), 1u);
    EXPECT_TRUE(top.at("shown").asBool());
    EXPECT_EQ(top.at("spot").asString(), "100001");

    // Replacing the top loader leaves the centre set as it was.
    NendIconModule::createNADIconLoader2(kKey, "100003");
    EXPECT_TRUE(set("top").at("views").asValueVector().empty());
    EXPECT_FALSE(set("top").at("loaded").asBool());
    // Compares with the snapshot taken before the top loader was replaced, so a change to any
    // field of the centre set would show.
    EXPECT_EQ(set("center"), center);
}

TEST_F(KitsTest, BackEndGetsTheKeyButTheStateAndLogOnlyKnowThatOneWasGiven) {
    std::vector<std::string> calls;
    NendIconModule::setBackend(std::make_unique<RecordingIconBackend>(calls));
    NendIconModule::createNADIconLoader2(kKey, "100001");
    NendIconModule::createNADIconView2({668, 964});
    NendIconModule::load2();
    NendIconModule::showNADIconView2();
    NendIconModule::pause2();
    NendIconModule::resume2();
    NendIconModule::hideNADIconView2();
    const std::vector<std::string> expected = {"top loader " + kKey + " 100001",
                                               "top view 668,964",
                                               "top load",
                                               "top show",
                                               "top pause",
                                               "top resume",
                                               "top hide"};
    // Compares the whole list, so an extra, missing or reordered call fails too. The key appears
    // here in full, while the checks below demand that it appears nowhere in the state's text or
    // the log.
    EXPECT_EQ(calls, expected);
    EXPECT_TRUE(set("top").at("configured").asBool());
    EXPECT_EQ(NendIconModule::state().description().find(kKey), std::string::npos);
    for (const auto& line : stage::Log::recent()) {
        EXPECT_EQ(line.find(kKey), std::string::npos) << line;
    }
}

TEST_F(KitsTest, ViewsAndLoadsWithoutALoaderAreRefusedWithALogLine) {
    std::vector<std::string> calls;
    NendIconModule::setBackend(std::make_unique<RecordingIconBackend>(calls));
    // The whole state is kept for comparison, so a refused call that still counted a view or a
    // load in either set would be noticed.
    const stage::Value before = NendIconModule::state();
    NendIconModule::createNADIconView({1, 2});
    NendIconModule::load();
    NendIconModule::createNADIconView2({1, 2});
    NendIconModule::load2();
    EXPECT_EQ(NendIconModule::state(), before);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(stage::Log::contains("center icon view ignored: no loader"));
    EXPECT_TRUE(stage::Log::contains("top icon load ignored: no loader"));

    // A loader without a key is kept (the views still have their places) but shows as not configured.
    NendIconModule::createNADIconLoader("", "100002");
    EXPECT_TRUE(set("center").at("loader").asBool());
    EXPECT_FALSE(set("center").at("configured").asBool());
    EXPECT_TRUE(stage::Log::contains("center icon loader without key or spot id"));
}

TEST_F(KitsTest, PushStateKeepsFlagsAndEventsButNotTheCredential) {
    const std::string credential = "abcdefghijklmnopqrstuvwxyz012345";
    // A registration before initialize() is dropped, not queued: the flag stays false, and the
    // token has to be given again afterwards.
    GrowthPush::registerDeviceToken("123456789012");
    EXPECT_FALSE(GrowthPush::state().asValueMap().at("registered").asBool());
    EXPECT_TRUE(stage::Log::contains("device registration ignored: service not initialised"));

    GrowthPush::initialize(1234, credential, 2, false);
    GrowthPush::registerDeviceToken("123456789012");
    GrowthPush::trackEvent("Launch via push notification", "42");
    const auto state = GrowthPush::state().asValueMap();
    EXPECT_TRUE(state.at("initialized").asBool());
    EXPECT_TRUE(state.at("credential_set").asBool());
    EXPECT_TRUE(state.at("registered").asBool());
    EXPECT_EQ(state.at("events"),
              stage::Value(stage::ValueVector{stage::ValueVector{"Launch via push notification", "42"}}));
    EXPECT_EQ(GrowthPush::state().description().find(credential), std::string::npos);
    for (const auto& line : stage::Log::recent()) {
        EXPECT_EQ(line.find(credential), std::string::npos) << line;
        // "1234" occurs in the application id, in the device token and inside the credential, so
        // this one search covers all three. The log still holds the line of the refused
        // registration, which is checked as well.
        EXPECT_EQ(line.find("1234"), std::string::npos) << line;
    }

    GrowthPush::reset();
    EXPECT_FALSE(GrowthPush::state().asValueMap().at("initialized").asBool());
    EXPECT_TRUE(GrowthPush::state().asValueMap().at("events").asValueVector().empty());
}

TEST_F(KitsTest, OpenedNotificationReachesTheHandlerWhichMayReplaceItself) {
    // With no handler set the payload is dropped for good; the handler set below never hears it,
    // as the final comparison of received shows.
    GrowthPush::deliverOpenedNotification(stage::ValueMap{{"growthpush", stage::ValueMap{}}});
    EXPECT_TRUE(stage::Log::contains("opened notification dropped: no handler"));

    std::vector<stage::Value> received;
    GrowthPush::setOpenNotificationCallback([&](stage::Value payload) {
        received.push_back(payload);
        // Removing the handler from inside itself must not pull the running call out from under it.
        GrowthPush::setOpenNotificationCallback(nullptr);
        // Uses the captured vector and the payload once more after the handler was removed, which
        // works only if the running call keeps its callable alive.
        received.push_back(payload);
    });
    const stage::Value payload =
        stage::ValueMap{{"growthpush", stage::ValueMap{{"notificationId", 987654}}}, {"message", "うさぎ"}};
    GrowthPush::deliverOpenedNotification(payload);
    GrowthPush::deliverOpenedNotification(payload);
    // Both entries come from the first delivery, one before and one after the removal. A second
    // delivery that still reached the handler would have added a third.
    EXPECT_EQ(received, (std::vector<stage::Value>{payload, payload}));
    EXPECT_FALSE(GrowthPush::state().asValueMap().at("callback").asBool());
}

} // namespace

TEST(PlaceholderIcons, DrawnOverTheSceneOnlyWhileShownAndOnlyForTheCurrentLoader) {
    stage::Director* director = stage::Director::getInstance();
    director->reset();
    {
        // The inner scope ends the icons' life before the last check, which expects the overlay to
        // leave the director with them.
        usagi::PlaceholderIconAds icons;
        const std::string promo = std::string(USAGI_SOURCE_DIR) + "/assets/promo/";
        // The list names banner_a.png twice, and three views still get three icons: a repeated
        // entry counts as another app.
        icons.setHouseApps([&] {
            return std::vector<std::string>{promo + "banner_a.png", promo + "banner_b.png", promo + "banner_a.png"};
        });
        // Looks the node up anew on each call, since a new loader or a director reset may change
        // the children. Index 0 is the centre set and 1 the top set.
        const auto setNode = [&](int i) {
            return icons.overlay()->getChildren()[static_cast<size_t>(i)].get();
        };
        icons.createLoader(IconSet::Center, "key", "1");
        for (int i = 0; i < 3; ++i) {
            icons.createView(IconSet::Center, {134.0f + 180 * static_cast<float>(i), 612});
        }
        icons.createLoader(IconSet::Top, "key", "2");
        icons.createView(IconSet::Top, {668, 964});
        EXPECT_EQ(director->getOverlayNode(), icons.overlay());
        EXPECT_EQ(setNode(0)->getChildrenCount(), 3u);
        // The position is the icon's top left corner.
        const stage::Rect top = setNode(1)->getChildren()[0]->getBoundingBox();
        // The box's origin is its lower left corner with y pointing up, so it lies one icon size
        // below the y given to createView.
        EXPECT_EQ(top.origin, stage::Vec2(668, 964 - usagi::PlaceholderIconAds::kTopIconSize));

        icons.setShown(IconSet::Center, false);
        EXPECT_FALSE(setNode(0)->isVisible());
        EXPECT_TRUE(setNode(1)->isVisible());

        // A new scene after a reset of the director: the old icons go, the overlay comes back.
        director->reset();
        icons.createLoader(IconSet::Center, "key", "1");
        icons.createView(IconSet::Center, {134, 612});
        EXPECT_EQ(director->getOverlayNode(), icons.overlay());
        // One view, not four: the new loader cleared the three old ones. It also undid the earlier
        // hiding, as the next check shows.
        EXPECT_EQ(setNode(0)->getChildrenCount(), 1u);
        EXPECT_TRUE(setNode(0)->isVisible());
    }
    EXPECT_EQ(director->getOverlayNode(), nullptr);
}

namespace {
/// The picture files shown by the views of the centre set that show something.
std::vector<std::string> centrePictures(const usagi::PlaceholderIconAds& icons) {
    // A view node without a named sprite adds an empty string instead of being skipped, so an
    // empty frame left in the overlay makes the comparisons fail.
    std::vector<std::string> out;
    for (const auto& view : icons.overlay()->getChildren()[0]->getChildren()) {
        std::string file;
        for (const auto& part : view->getChildren()) {
            if (auto* sprite = dynamic_cast<stage::Sprite*>(part.get());
                sprite && !sprite->getFileName().empty()) {
                file = sprite->getFileName();
            }
        }
        out.push_back(file);
    }
    return out;
}
} // namespace

// Each centre view shows the next of the maker's apps whose picture loads, in the listed order; a
// file that does not decode is passed over, and views left over show nothing (no empty frame where
// no network serves an ad); so does the top view without an app. The list is asked again whenever
// the views show, since pictures arrive while the game runs.
TEST(PlaceholderIcons, CentreViewsShowTheMakersAppsThatLoad) {
    stage::Director::getInstance()->reset();
    TempDir dir;
    const std::string broken = dir.path() + "/broken.png";
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the icons try to read the file.
    std::ofstream(broken) << "not a picture";
    const std::string promo = std::string(USAGI_SOURCE_DIR) + "/assets/promo/";
    std::vector<std::string> listed = {broken, promo + "banner_a.png", promo + "banner_b.png"};
    usagi::PlaceholderIconAds icons;
    // Captures the list by reference, so assigning to it later changes what the next request gets.
    // The icons are declared after the list and the folder, and so are destroyed before them.
    icons.setHouseApps([&] { return listed; });
    icons.createLoader(IconSet::Center, "key", "1");
    for (int i = 0; i < 3; ++i) {
        icons.createView(IconSet::Center, {134.0f + 180 * static_cast<float>(i), 612});
    }
    // Three files for three views give two pictures: the broken one uses up no view, so the first
    // view shows banner_a.png, the second banner_b.png and the third has no node.
    EXPECT_EQ(centrePictures(icons), (std::vector<std::string>{promo + "banner_a.png", promo + "banner_b.png"}));
    icons.createLoader(IconSet::Top, "key", "2");
    icons.createView(IconSet::Top, {668, 964});
    EXPECT_EQ(icons.overlay()->getChildren()[1]->getChildrenCount(), 1u) << "the top view shows the first app";

    listed = {};
    // Both sets are already shown, so the call has to ask for the list again even though the flag
    // does not change. With the list now empty, the nodes made earlier must go.
    icons.setShown(IconSet::Center, true);
    icons.setShown(IconSet::Top, true);
    EXPECT_TRUE(centrePictures(icons).empty());
    EXPECT_EQ(icons.overlay()->getChildren()[1]->getChildrenCount(), 0u);
    stage::Director::getInstance()->reset();
}
