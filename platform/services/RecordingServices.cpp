/*
 * Appends each service call to calls_ and does nothing else with it, so a test can check the exact
 * sequence afterwards. The one answer given, by isInstalled, comes from installed_, which is empty
 * until setInstalled replaces it. clearCalls leaves that set as it is.
 */
#include "RecordingServices.h"

namespace usagi {

void RecordingServices::showLocalNotification(const std::string& message, int delaySeconds, int id) {
    calls_.push_back({"showLocalNotification", {message, delaySeconds, id}});
}

void RecordingServices::showReview(const std::string& packageId) {
    calls_.push_back({"showReview", {packageId}});
}

void RecordingServices::openTweetDialog(const std::string& message, const std::string& imagePath) {
    calls_.push_back({"openTweetDialog", {message, imagePath}});
}

void RecordingServices::trackerSendView(const std::string& screenName) {
    calls_.push_back({"trackerSendView", {screenName}});
}

void RecordingServices::openUrl(const std::string& url) {
    calls_.push_back({"openUrl", {url}});
}

bool RecordingServices::isInstalled(const std::string& packageId) {
    calls_.push_back({"isInstalled", {packageId}});
    return installed_.contains(packageId);
}

stage::ValueVector RecordingServices::keptCalls() const {
    return toValues(calls_);
}

// Returns copies, so the result outlives clearCalls and later calls. An op that was not called
// gives an empty vector.
std::vector<ServiceCall> RecordingServices::callsTo(const std::string& op) const {
    std::vector<ServiceCall> out;
    for (const auto& call : calls_) {
        if (call.op == op) {
            out.push_back(call);
        }
    }
    return out;
}

} // namespace usagi
