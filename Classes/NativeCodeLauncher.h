#pragma once
#include <functional>
#include <string>
#include <utility>

/// The game's only door to the device: static operations, without state of their own, that forward to
/// the installed usagi::Services and to the icon-ad and push layers. Called on the main thread.
class NativeCodeLauncher {
public:
    /// A visible origin or a window size, in design points.
    using PointProvider = std::function<std::pair<float, float>()>;
    /// How far the top icon ad's position lies in from the top right corner of the visible area.
    static constexpr float kTopIconInsetX = 100;
    static constexpr float kTopIconInsetY = 60;

    /// Posts a local notification with `message` after `delaySeconds`; ids tell notifications apart.
    static void setLocalNotification(const std::string& message, int delaySeconds, int id);
    /// Accepts the id and does nothing, on purpose: the game schedules both notifications again after
    /// every pat, and the activity tells them apart by id.
    static void cancelLocalNotification(int id);
    /// Opens the store page of `packageId` for rating.
    static void showReview(const std::string& packageId);
    /// Opens the share dialog with a text and a picture file (full path).
    static void openTweetDialog(const std::string& message, const std::string& imagePath);
    /// Records an analytics screen view named exactly `screenName`.
    static void sendView(const std::string& screenName);
    /// Opens `url` outside the game.
    static void openUrl(const std::string& url);
    /// True when an app with `packageId` is installed; false when not or when the device cannot tell.
    static bool isInstalled(const std::string& packageId);
    /// Opens the store page listing all of our apps.
    static void showAppliPromotionWall();

    /// Creates and loads the top icon ad at the top right corner of the window.
    static void initTopAdIcon();
    /// Shows the top icon ad.
    static void showTopAdIcon();
    /// Hides the top icon ad.
    static void hideTopAdIcon();
    /// Shows the centre icon ads and resumes their rotation.
    static void showAdIcon();
    /// Hides the centre icon ads and pauses their rotation, so hidden icons fetch nothing.
    static void hideAdIcon();
    /// Starts the push service and registers the device.
    static void growthPush();

    /// Where the visible origin comes from (the view, once the shell wires it); (0, 0) by default,
    /// null brings the default back.
    static void setVisibleOriginProvider(PointProvider provider);
    /// Where the window size comes from; 768 x 1024 by default, null brings the default back.
    static void setWindowSizeProvider(PointProvider provider);
};
