#pragma once
#include <set>
#include <string>
#include <vector>

#include "Services.h"

namespace usagi {

/// Services for tests and headless runs: keeps every call with its arguments, in order, and answers
/// isInstalled from a set of package ids the test chooses.
class RecordingServices : public Services {
public:
    void showLocalNotification(const std::string& message, int delaySeconds, int id) override;
    void showReview(const std::string& packageId) override;
    void openTweetDialog(const std::string& message, const std::string& imagePath) override;
    void trackerSendView(const std::string& screenName) override;
    void openUrl(const std::string& url) override;
    bool isInstalled(const std::string& packageId) override;
    stage::ValueVector keptCalls() const override;

    /// Every call so far, oldest first.
    const std::vector<ServiceCall>& calls() const { return calls_; }
    /// The calls of one operation only, oldest first.
    std::vector<ServiceCall> callsTo(const std::string& op) const;
    /// Forgets the calls kept so far.
    void clearCalls() { calls_.clear(); }
    /// The package ids that isInstalled answers true for.
    void setInstalled(std::set<std::string> packageIds) { installed_ = std::move(packageIds); }

private:
    std::vector<ServiceCall> calls_;
    std::set<std::string> installed_;
};

} // namespace usagi
