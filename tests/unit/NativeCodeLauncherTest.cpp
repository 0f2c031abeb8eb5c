/*
 * Drives the static NativeCodeLauncher functions and checks what arrives behind them: calls on the
 * installed services, calls on the push backend, the state of the icon ads and the log. The
 * fixture installs a recording service before each test and resets the shared modules on both
 * sides of it, because all of this state is global and would carry over. Tests about the desktop
 * services drop the recorder first by installing null. Expected call lists are compared whole, so
 * a missing, extra or reordered call fails.
 */
#include <gtest/gtest.h>

#include "NativeCodeLauncher.h"
#include "kits/GrowthPush.h"
#include "kits/NendIconModule.h"
#include "services/DesktopServices.h"
#include "services/RecordingServices.h"
#include "stage/base/Log.h"
#include "usagi/BuildSettings.h"

namespace {

using usagi::RecordingServices;
using usagi::ServiceCall;
namespace settings = usagi::settings;

// One backend call, as the method's name and its arguments in order. The defaulted comparison lets
// whole lists be checked at once.
struct PushCall {
    std::string op;
    stage::ValueVector args;
    bool operator==(const PushCall&) const = default;
};

// Writes each call into a list that belongs to the test, because the backend itself is handed over
// to GrowthPush and the test keeps no pointer to it. The list is held by reference and must
// outlive the last call made through the backend.
class RecordingPush final : public growthpush::PushBackend {
public:
    explicit RecordingPush(std::vector<PushCall>& calls) : calls_(calls) {}
    void initialize(int applicationId, const std::string& credentialId, int environment,
                    bool debug) override {
        calls_.push_back({"initialize", {applicationId, credentialId, environment, debug}});
    }
    void registerDeviceToken(const std::string& senderId) override {
        calls_.push_back({"registerDeviceToken", {senderId}});
    }
    void trackEvent(const std::string& name, const std::string& value) override {
        calls_.push_back({"trackEvent", {name, value}});
    }

private:
    std::vector<PushCall>& calls_;
};

class NativeCodeLauncherTest : public testing::Test {
protected:
    void SetUp() override {
        services = &usagi::Services::emplace<RecordingServices>();
        NendIconModule::reset();
        growthpush::GrowthPush::reset();
        // Log checks search for text, so lines left by an earlier test could satisfy them.
        stage::Log::clear();
    }
    void TearDown() override {
        usagi::Services::install(nullptr);
        NendIconModule::reset();
        growthpush::GrowthPush::reset();
        // Tests install providers that refer to their own local data, so none may stay behind for
        // the next test.
        NativeCodeLauncher::setVisibleOriginProvider(nullptr);
        NativeCodeLauncher::setWindowSizeProvider(nullptr);
    }

    // What the game scene's set-up does with the icon ads.
    static void buildGameSceneIcons() {
        NendIconModule::createNADIconLoader(settings::kCenterIconApiKey, settings::kCenterIconSpotId);
        // On the 768 by 1024 canvas the three views get x = 314, 134 and 494, which is 180 apart,
        // all at y = 612.
        NendIconModule::createNADIconView({768 / 2 - 70, 1024 / 2 + 100});
        NendIconModule::createNADIconView({768 / 2 - 250, 1024 / 2 + 100});
        NendIconModule::createNADIconView({768 / 2 + 110, 1024 / 2 + 100});
        NendIconModule::load();
        // The centre icons are loaded once and then hidden, so a test starts with them out of
        // sight and only the top icon shown.
        NendIconModule::hideNADIconView();
        NativeCodeLauncher::initTopAdIcon();
        NativeCodeLauncher::showTopAdIcon();
    }

    // Borrowed from Services. It is not to be used once a test has installed something else.
    RecordingServices* services = nullptr;
};

TEST_F(NativeCodeLauncherTest, OperationsReachTheServicesWithTheCallersArguments) {
    services->setInstalled({"jp.example.other"});
    NativeCodeLauncher::showReview("jp.example.usagi");
    NativeCodeLauncher::openTweetDialog("うさぎと遊んでいます🐰", "/data/share/share_3.jpg");
    NativeCodeLauncher::sendView("main");
    NativeCodeLauncher::sendView("yarbadimp_jp.example.other");
    NativeCodeLauncher::openUrl("market://details?id=jp.example.other");
    NativeCodeLauncher::showAppliPromotionWall();
    const bool other = NativeCodeLauncher::isInstalled("jp.example.other");
    const bool missing = NativeCodeLauncher::isInstalled("jp.example.missing");

    EXPECT_TRUE(other);
    EXPECT_FALSE(missing);
    // The promotion wall has no service call of its own and arrives as openUrl with the store
    // page. Both isInstalled queries are recorded, whatever they answer, while setInstalled only
    // prepares the recorder and leaves no entry.
    const std::vector<ServiceCall> expected = {
        {"showReview", {"jp.example.usagi"}},
        {"openTweetDialog", {"うさぎと遊んでいます🐰", "/data/share/share_3.jpg"}},
        {"trackerSendView", {"main"}},
        {"trackerSendView", {"yarbadimp_jp.example.other"}},
        {"openUrl", {"market://details?id=jp.example.other"}},
        {"openUrl", {settings::kStorePageUrl}},
        {"isInstalled", {"jp.example.other"}},
        {"isInstalled", {"jp.example.missing"}},
    };
    EXPECT_EQ(services->calls(), expected);
}

// Cancelling is accepted and reaches no service: the device replaces a notification scheduled again
// under the same id. (What a pat schedules is the meadow's own test.)
TEST_F(NativeCodeLauncherTest, CancellingANotificationReachesNoService) {
    NativeCodeLauncher::cancelLocalNotification(1);
    NativeCodeLauncher::cancelLocalNotification(2);
    EXPECT_TRUE(services->calls().empty());
    // Scheduling does reach the service, with its three arguments unchanged, and is the only entry
    // because the cancels left none.
    NativeCodeLauncher::setLocalNotification("うさぎが寂しがってるかもしれません！？", 259200, 2);
    EXPECT_EQ(services->calls(),
              (std::vector<ServiceCall>{
                  {"showLocalNotification", {"うさぎが寂しがってるかもしれません！？", 259200, 2}}}));
}

TEST_F(NativeCodeLauncherTest, GrowthPushInitialisesForReleaseThenRegistersTheDevice) {
    std::vector<PushCall> push;
    growthpush::GrowthPush::setBackend(std::make_unique<RecordingPush>(push));
    NativeCodeLauncher::growthPush();
    // Initialising has to come before registering, and it must pass environment 2 with debug off.
    const std::vector<PushCall> expected = {
        {"initialize", {settings::kPushAppId, settings::kPushCredentialId, 2, false}},
        {"registerDeviceToken", {settings::kPushSenderId}},
    };
    EXPECT_EQ(push, expected);
    // GrowthPush keeps this state itself: the recording backend only lists calls and reports
    // nothing back.
    const auto state = growthpush::GrowthPush::state().asValueMap();
    EXPECT_TRUE(state.at("initialized").asBool());
    EXPECT_TRUE(state.at("registered").asBool());
    EXPECT_EQ(state.at("environment").asInt(), 2);
    EXPECT_FALSE(state.at("debug").asBool());
}

// The icon is placed at x = width - origin x - 100 and y = height - origin y - 60. The origin is
// taken off because the same margin is cut from the far side: with origin 96 and width 768 the
// visible area ends at 672, and the icon goes to 572. With origin -32 and width 832 it goes to 832
// + 32 - 100 = 764.
TEST_F(NativeCodeLauncherTest, TopIconSitsAtTheTopRightCornerOfTheVisibleArea) {
    struct Case {
        std::pair<float, float> origin, window;
        float x, y;
        const char* logLine;
    };
    const Case cases[] = {
        {{0, 0}, {768, 1024}, 668, 964, "orign x = 0.000000 y = 0.000000"},
        {{-32, 12.5f}, {832, 999}, 764, 926.5f, "orign x = -32.000000 y = 12.500000"},
        // A 9:16 phone shows the canvas from 96 to 672 across.
        {{96, 0}, {768, 1024}, 572, 964, "orign x = 96.000000 y = 0.000000"},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty module and log, so the single view and the logged origin
        // can only be its own.
        NendIconModule::reset();
        stage::Log::clear();
        NativeCodeLauncher::setVisibleOriginProvider([&] { return c.origin; });
        NativeCodeLauncher::setWindowSizeProvider([&] { return c.window; });
        NativeCodeLauncher::initTopAdIcon();
        const auto top = NendIconModule::state().asValueMap().at("top").asValueMap();
        // The views are a list of x and y pairs, so one icon is a list inside a list.
        EXPECT_EQ(top.at("views"), stage::Value(stage::ValueVector{stage::ValueVector{c.x, c.y}}))
            << c.logLine;
        EXPECT_TRUE(top.at("configured").asBool());
        EXPECT_EQ(top.at("spot").asString(), settings::kTopIconSpotId);
        EXPECT_TRUE(top.at("loaded").asBool());
        EXPECT_TRUE(stage::Log::contains(c.logLine)) << c.logLine;
    }
    // Without providers the design canvas is assumed.
    NendIconModule::reset();
    NativeCodeLauncher::setVisibleOriginProvider(nullptr);
    NativeCodeLauncher::setWindowSizeProvider(nullptr);
    NativeCodeLauncher::initTopAdIcon();
    const auto views = NendIconModule::state().asValueMap().at("top").asValueMap().at("views");
    EXPECT_EQ(views, stage::Value(stage::ValueVector{stage::ValueVector{668.0f, 964.0f}}));
}

TEST_F(NativeCodeLauncherTest, AdIconsAlternateWhileTheTopIconStaysAsItWas) {
    buildGameSceneIcons();
    // Returns the map by value, so each call gives a fresh copy that outlives the temporary state
    // it came from.
    auto sets = [] { return NendIconModule::state().asValueMap(); };
    const stage::Value top = sets().at("top");
    EXPECT_TRUE(top.asValueMap().at("shown").asBool());
    EXPECT_FALSE(sets().at("center").asValueMap().at("shown").asBool());

    // Repeating the switch shows that it only changes the shown and paused flags: after each round
    // there are still three views and one load.
    for (int round = 0; round < 3; ++round) {
        NativeCodeLauncher::showAdIcon();
        auto center = sets().at("center").asValueMap();
        EXPECT_TRUE(center.at("shown").asBool()) << round;
        EXPECT_FALSE(center.at("paused").asBool()) << round;
        EXPECT_EQ(sets().at("top"), top) << round;

        NativeCodeLauncher::hideAdIcon();
        center = sets().at("center").asValueMap();
        EXPECT_FALSE(center.at("shown").asBool()) << round;
        EXPECT_TRUE(center.at("paused").asBool()) << round;
        EXPECT_EQ(sets().at("top"), top) << round;
        EXPECT_EQ(center.at("views").asValueVector().size(), 3u);
        EXPECT_EQ(center.at("loads").asInt(), 1);
    }
    // Hiding the top icon must not bring back the centre set, which the last round left hidden.
    NativeCodeLauncher::hideTopAdIcon();
    EXPECT_FALSE(sets().at("top").asValueMap().at("shown").asBool());
    EXPECT_FALSE(sets().at("center").asValueMap().at("shown").asBool());
}

TEST_F(NativeCodeLauncherTest, NoKeyOrCredentialReachesTheLogOrTheStateDump) {
    usagi::Services::install(nullptr); // the desktop services log every call
    buildGameSceneIcons();
    NativeCodeLauncher::showAdIcon();
    NativeCodeLauncher::growthPush();
    NativeCodeLauncher::showAppliPromotionWall();
    NativeCodeLauncher::sendView("main");

    const std::string secrets[] = {settings::kTopIconApiKey, settings::kCenterIconApiKey,
                                   settings::kPushCredentialId};
    const std::string dump =
        NendIconModule::state().description() + growthpush::GrowthPush::state().description();
    // With an empty log the search below would pass without having looked at anything.
    ASSERT_FALSE(stage::Log::recent().empty());
    for (const auto& secret : secrets) {
        // Searching for an empty string succeeds in any text, so an empty setting would look like
        // a leak on every line.
        ASSERT_FALSE(secret.empty());
        for (const auto& line : stage::Log::recent()) {
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
        EXPECT_EQ(dump.find(secret), std::string::npos) << dump;
    }
}

TEST_F(NativeCodeLauncherTest, DesktopServicesLogAndKeepEveryCallAndKnowNoInstalledApp) {
    usagi::Services::install(nullptr);
    NativeCodeLauncher::setLocalNotification("うさぎ", 60, 1);
    NativeCodeLauncher::sendView("main");
    EXPECT_FALSE(NativeCodeLauncher::isInstalled("jp.example.usagi"));

    // The desktop services keep calls as plain values, so the expected calls are converted before
    // comparing. The isInstalled query is kept too, although its answer is false.
    const stage::ValueVector expected = {
        ServiceCall{"showLocalNotification", {"うさぎ", 60, 1}}.toValue(),
        ServiceCall{"trackerSendView", {"main"}}.toValue(),
        ServiceCall{"isInstalled", {"jp.example.usagi"}}.toValue(),
    };
    EXPECT_EQ(usagi::Services::active().keptCalls(), expected);
    EXPECT_TRUE(stage::Log::contains("showLocalNotification"));
    EXPECT_TRUE(stage::Log::contains("うさぎ"));
    EXPECT_TRUE(stage::Log::contains("trackerSendView"));
}

} // namespace
