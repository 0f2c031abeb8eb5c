/*
 * Carries out service calls through the Browser it owns, after keep has logged the call and added
 * it to calls_. Text that goes into an address passes through encodeQueryValue first. openUrl
 * sorts its input by form: a web address opens as it stands, a store link is reduced to its app id
 * and rebuilt on storeAppUrl_, and anything else is kept but not opened.
 */
#include "WebServices.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "stage/base/Log.h"

namespace usagi {

namespace {
// A tab is opened only for a web address: a "javascript:" or "data:" address handed to the page
// would run in the game's own origin, with its saved progress.
bool isWebAddress(const std::string& url) {
    auto startsWith = [&url](const std::string& prefix) {
        if (url.size() <= prefix.size()) {
            return false;
        }
        for (size_t i = 0; i < prefix.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) {
                return false;
            }
        }
        return true;
    };
    if (!startsWith("http://") && !startsWith("https://")) {
        return false;
    }
    for (const char c : url) {
        // The cast keeps UTF-8 bytes of 0x80 and above from comparing as negative and being
        // refused as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}
} // namespace

WebServices::WebServices(std::unique_ptr<Browser> browser, std::string storeAppUrl, std::string shareUrl)
    : browser_(std::move(browser)), storeAppUrl_(std::move(storeAppUrl)), shareUrl_(std::move(shareUrl)) {}

std::string WebServices::encodeQueryValue(const std::string& text) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The high four bits give the first digit and the low four the second: a space, 0x20,
            // becomes "%20".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

void WebServices::showLocalNotification(const std::string& message, int delaySeconds, int id) {
    keep({"showLocalNotification", {message, delaySeconds, id}});
    if (browser_->notifyLater(message, delaySeconds, id)) {
        refusalSaid_ = false;
    } else {
        // Reads refusalSaid_ before it is set below, so the first refusal in a row is told apart
        // from its repeats.
        const stage::Log::AsDebug repeated(refusalSaid_);
        stage::Log::writeTagged("services", "notification %d not scheduled: the page may not notify", id);
        refusalSaid_ = true;
    }
}

void WebServices::showReview(const std::string& packageId) {
    keep({"showReview", {packageId}});
    browser_->openTab(storeAppUrl_ + encodeQueryValue(packageId));
}

void WebServices::openTweetDialog(const std::string& message, const std::string& imagePath) {
    keep({"openTweetDialog", {message, imagePath}});
    if (!browser_->share(message, imagePath)) {
        // This address carries the message only; the picture is left out.
        browser_->openTab(shareUrl_ + encodeQueryValue(message));
    }
}

void WebServices::trackerSendView(const std::string& screenName) {
    keep({"trackerSendView", {screenName}});
}

// The app id of a store link ("market://details?id=ID", other parameters after it), or "".
std::string WebServices::storeLinkAppId(const std::string& url) {
    static const std::string kPrefix = "market://details?";
    if (url.compare(0, kPrefix.size(), kPrefix) != 0) {
        return {};
    }
    size_t at = kPrefix.size();
    while (at < url.size()) {
        const size_t end = std::min(url.find('&', at), url.size());
        // Compared at the start of a parameter, so "xid=" does not match; an empty "id=" is passed
        // over and the search goes on.
        if (url.compare(at, 3, "id=") == 0 && end > at + 3) {
            return url.substr(at + 3, end - at - 3);
        }
        at = end + 1;
    }
    return {};
}

void WebServices::openUrl(const std::string& url) {
    keep({"openUrl", {url}});
    if (isWebAddress(url)) {
        browser_->openTab(url);
    } else if (const std::string id = storeLinkAppId(url); !id.empty()) {
        // A page has no store app to hand the link to: the store's web page for the same app.
        browser_->openTab(storeAppUrl_ + encodeQueryValue(id));
    } else {
        stage::Log::writeTagged("services", "not opened: not a web address");
    }
}

bool WebServices::isInstalled(const std::string& packageId) {
    keep({"isInstalled", {packageId}});
    return false;
}

stage::ValueVector WebServices::keptCalls() const {
    return toValues(calls_);
}

void WebServices::keep(ServiceCall call) {
    stage::Log::debugTagged("services", "%s %s", call.op.c_str(), stage::Value(call.args).description().c_str());
    calls_.push_back(std::move(call));
}

} // namespace usagi
