#pragma once
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "ServiceCall.h"
#include "stage/render/View.h"

namespace usagi {

/// The device services the game reaches on its platform: notifications, store, share dialog, analytics,
/// web addresses, installed apps and the screen's safe insets. Exactly one implementation is active at
/// a time; the game reaches it through NativeCodeLauncher (the window, the insets), and the program (or
/// a test) chooses which one by installing it.
class Services {
public:
    virtual ~Services() = default;

    /// Posts a local notification with `message` after `delaySeconds`; notifications are told apart by id.
    virtual void showLocalNotification(const std::string& message, int delaySeconds, int id) = 0;
    /// Opens the store page of `packageId` for rating.
    virtual void showReview(const std::string& packageId) = 0;
    /// Opens the share dialog with a text and a picture (full path).
    virtual void openTweetDialog(const std::string& message, const std::string& imagePath) = 0;
    /// Records an analytics screen view named exactly `screenName`.
    virtual void trackerSendView(const std::string& screenName) = 0;
    /// Opens `url` outside the game.
    virtual void openUrl(const std::string& url) = 0;
    /// True when an app with `packageId` is installed; false when not, or when the device cannot tell.
    virtual bool isInstalled(const std::string& packageId) = 0;

    /// How far the screen's unsafe parts (a display cut-out, the system bars) reach into the game's
    /// view from each edge, in the view's pixels, as the device reports them now; nothing where the
    /// device reports none (the desktop; a page, whose insets come another way) or cannot tell yet.
    virtual std::optional<stage::Insets> safeInsets() { return std::nullopt; }
    /// True once after the device said that its insets changed (a turn, bars that came or went);
    /// the caller then reads safeInsets() again. Cheap: asked every frame.
    virtual bool takeSafeInsetsChange() { return false; }

    /// The calls this implementation kept, oldest first, for the state dump (empty when it keeps none).
    virtual stage::ValueVector keptCalls() const { return {}; }

    /// Makes `services` the active implementation; null brings back the desktop default.
    static void install(std::unique_ptr<Services> services);
    /// Builds a T, makes it active and returns it, so a test can keep a typed handle on what it installed
    /// (valid until the next install).
    template <class T, class... Args> static T& emplace(Args&&... args) {
        auto owned = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *owned;
        install(std::move(owned));
        return ref;
    }
    /// The active implementation (the desktop one until something else is installed).
    static Services& active();
};

} // namespace usagi
