#pragma once
#include <memory>
#include <string>
#include <vector>

#include "Services.h"

namespace usagi {

/// What a web page can do for the device services; the browser build implements it in the page's
/// script, tests with a fake.
class Browser {
public:
    virtual ~Browser() = default;
    /// Opens `url` in a new tab (the page stays where it is).
    virtual void openTab(const std::string& url) = 0;
    /// Offers `text` (and the picture at `imagePath`, when the browser takes files) to the system's
    /// share sheet; false when the browser has none.
    virtual bool share(const std::string& text, const std::string& imagePath) = 0;
    /// Shows `message` after `delaySeconds` while the page stays open, replacing a pending one of
    /// the same id; false when the player has not allowed the page's notifications.
    virtual bool notifyLater(const std::string& message, int delaySeconds, int id) = 0;
};

/// Services of the browser build. Addresses and store pages open in a new tab; sharing goes to the
/// browser's share sheet, or else to the share page in a new tab; a review opens the game's store
/// page; notifications show only while the page is open and only when the player allowed them; a
/// page cannot see installed apps, so none is. Every call is logged and kept for the state dump, as
/// on the desktop.
class WebServices final : public Services {
public:
    /// `storeAppUrl` and `shareUrl` are followed by the URL-encoded package id and message.
    WebServices(std::unique_ptr<Browser> browser, std::string storeAppUrl, std::string shareUrl);

    void showLocalNotification(const std::string& message, int delaySeconds, int id) override;
    void showReview(const std::string& packageId) override;
    void openTweetDialog(const std::string& message, const std::string& imagePath) override;
    void trackerSendView(const std::string& screenName) override;
    void openUrl(const std::string& url) override;
    bool isInstalled(const std::string& packageId) override;
    stage::ValueVector keptCalls() const override;

    const std::vector<ServiceCall>& calls() const { return calls_; }

    /// `text` with everything but unreserved characters percent-encoded (UTF-8 bytes), for a query.
    static std::string encodeQueryValue(const std::string& text);
    /// The app id that a store link ("market://details?id=ID&...") names, or "" for any other address.
    static std::string storeLinkAppId(const std::string& url);

private:
    void keep(ServiceCall call);

    std::unique_ptr<Browser> browser_;
    std::string storeAppUrl_;
    std::string shareUrl_;
    std::vector<ServiceCall> calls_;
    // A page that may not notify refuses every notification alike: said once until one is scheduled.
    bool refusalSaid_ = false;
};

} // namespace usagi
