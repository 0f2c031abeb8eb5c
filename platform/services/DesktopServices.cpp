/*
 * Stands in for a device by turning each service method's arguments into a ServiceCall and passing
 * it to keep, which writes a debug line and appends the call to calls_. The methods that would
 * open something also log what it would have been. keptCalls converts the accumulated list on
 * request, so it reflects the calls made up to that moment.
 */
#include "DesktopServices.h"

#include "stage/base/Log.h"

namespace usagi {

void DesktopServices::showLocalNotification(const std::string& message, int delaySeconds, int id) {
    keep({"showLocalNotification", {message, delaySeconds, id}});
}

void DesktopServices::showReview(const std::string& packageId) {
    stage::Log::writeTagged("services", "would open the store's rating page of %s", packageId.c_str());
    keep({"showReview", {packageId}});
}

void DesktopServices::openTweetDialog(const std::string& message, const std::string& imagePath) {
    stage::Log::writeTagged("services", "would open the share dialog with \"%s\" and the picture %s",
                            message.c_str(), imagePath.c_str());
    keep({"openTweetDialog", {message, imagePath}});
}

void DesktopServices::trackerSendView(const std::string& screenName) {
    keep({"trackerSendView", {screenName}});
}

void DesktopServices::openUrl(const std::string& url) {
    stage::Log::writeTagged("services", "would open %s", url.c_str());
    keep({"openUrl", {url}});
}

bool DesktopServices::isInstalled(const std::string& packageId) {
    keep({"isInstalled", {packageId}});
    return false;
}

stage::ValueVector DesktopServices::keptCalls() const {
    return toValues(calls_);
}

void DesktopServices::keep(ServiceCall call) {
    // The arguments are game texts, package ids and addresses: nothing here is a key or credential.
    stage::Log::debugTagged("services", "%s %s", call.op.c_str(),
                            stage::Value(call.args).description().c_str());
    // Comes after the log line because the move empties call, whose op and args that line still
    // reads.
    calls_.push_back(std::move(call));
}

} // namespace usagi
