/*
 * Passes the game's requests to the device side. Most calls go straight to the active
 * usagi::Services, the icon ads to NendIconModule and the push set-up to GrowthPush. The only
 * state kept here is a pair of replaceable providers for the visible origin and the window size,
 * which initTopAdIcon reads when it places the top icon. A provider set after that call has no
 * effect on the icon already created.
 */
#include "NativeCodeLauncher.h"

#include "kits/GrowthPush.h"
#include "kits/NendIconModule.h"
#include "services/Services.h"
#include "stage/base/Log.h"
#include "usagi/BuildSettings.h"

namespace {

// The push service's environment code for release builds, and its debug switch.
constexpr int kPushEnvironment = 2;
constexpr bool kPushDebug = false;

// The provider lives in a function-local static, so it is built on first use, and the returned
// reference lets the setter replace it in place.
NativeCodeLauncher::PointProvider& originProvider() {
    static NativeCodeLauncher::PointProvider provider;
    return provider;
}

NativeCodeLauncher::PointProvider& windowSizeProvider() {
    static NativeCodeLauncher::PointProvider provider;
    return provider;
}

// An empty std::function throws when called, so it is tested first and the origin falls back to
// (0, 0).
std::pair<float, float> visibleOrigin() {
    const auto& provider = originProvider();
    return provider ? provider() : std::pair{0.0f, 0.0f};
}

std::pair<float, float> windowSize() {
    const auto& provider = windowSizeProvider();
    return provider ? provider() : std::pair{768.0f, 1024.0f};
}

} // namespace

void NativeCodeLauncher::setLocalNotification(const std::string& message, int delaySeconds, int id) {
    usagi::Services::active().showLocalNotification(message, delaySeconds, id);
}

void NativeCodeLauncher::cancelLocalNotification(int) {}

void NativeCodeLauncher::showReview(const std::string& packageId) {
    usagi::Services::active().showReview(packageId);
}

void NativeCodeLauncher::openTweetDialog(const std::string& message, const std::string& imagePath) {
    usagi::Services::active().openTweetDialog(message, imagePath);
}

void NativeCodeLauncher::sendView(const std::string& screenName) {
    usagi::Services::active().trackerSendView(screenName);
}

void NativeCodeLauncher::openUrl(const std::string& url) {
    usagi::Services::active().openUrl(url);
}

bool NativeCodeLauncher::isInstalled(const std::string& packageId) {
    return usagi::Services::active().isInstalled(packageId);
}

// Goes through openUrl, so this page opens by the same path as other links.
void NativeCodeLauncher::showAppliPromotionWall() {
    stage::Log::debug("promotion wall: the store page of our apps");
    openUrl(usagi::settings::kStorePageUrl);
}

// The origin is subtracted from the far edges, which takes the margin to be equal on both sides.
// With the default providers the icon lands at (768 - 0 - 100, 1024 - 0 - 60) = (668, 964); an
// origin x of 50 would move it to x = 618.
void NativeCodeLauncher::initTopAdIcon() {
    const auto [originX, originY] = visibleOrigin();
    stage::Log::debug("orign x = %f y = %f", static_cast<double>(originX), static_cast<double>(originY));
    const auto [width, height] = windowSize();
    NendIconModule::createNADIconLoader2(usagi::settings::kTopIconApiKey, usagi::settings::kTopIconSpotId);
    // Inset from the top right corner of what the screen shows, which on a screen of another shape
    // than the canvas is not the canvas's corner.
    NendIconModule::createNADIconView2(
        stage::Vec2(width - originX - kTopIconInsetX, height - originY - kTopIconInsetY));
    NendIconModule::load2();
}

void NativeCodeLauncher::showTopAdIcon() {
    NendIconModule::showNADIconView2();
}

void NativeCodeLauncher::hideTopAdIcon() {
    NendIconModule::hideNADIconView2();
}

void NativeCodeLauncher::showAdIcon() {
    NendIconModule::showNADIconView();
    NendIconModule::resume();
}

void NativeCodeLauncher::hideAdIcon() {
    NendIconModule::hideNADIconView();
    NendIconModule::pause();
}

// The app id and credential are handed over before the device token is registered under the sender
// id.
void NativeCodeLauncher::growthPush() {
    growthpush::GrowthPush::initialize(usagi::settings::kPushAppId, usagi::settings::kPushCredentialId,
                                       kPushEnvironment, kPushDebug);
    growthpush::GrowthPush::registerDeviceToken(usagi::settings::kPushSenderId);
}

// The stored function is called later, from initTopAdIcon, so whatever it captures must still be
// alive then.
void NativeCodeLauncher::setVisibleOriginProvider(PointProvider provider) {
    originProvider() = std::move(provider);
}

void NativeCodeLauncher::setWindowSizeProvider(PointProvider provider) {
    windowSizeProvider() = std::move(provider);
}
