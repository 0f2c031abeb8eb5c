#pragma once
#include <string>
#include <vector>

#include "Services.h"

namespace usagi {

/// Services of the desktop build: there is no device behind them, so each call goes to the debug log and
/// is kept for the state dump. No app is ever installed.
class DesktopServices final : public Services {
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

private:
    void keep(ServiceCall call);

    std::vector<ServiceCall> calls_;
};

} // namespace usagi
