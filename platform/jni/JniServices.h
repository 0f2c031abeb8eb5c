#pragma once
#include <jni.h>

#include <functional>
#include <string>

#include "services/Services.h"

namespace usagi {

/// Services of the Android build: each operation calls one static method of the activity class through
/// JNI, synchronously, on the calling thread. A class or method that cannot be found makes the operation
/// a quiet no (isInstalled answers false); a Java exception is cleared, so the caller never returns to
/// Java with one pending. Every local reference made here is deleted before the operation returns: the
/// game's loop runs inside one long native call, where leaked references would pile up until the
/// local reference table overflows.
class JniServices final : public Services {
public:
    /// Gives the JNI environment of the calling thread, or null when there is none.
    using EnvProvider = std::function<JNIEnv*()>;

    /// `activityClass` in slash notation; the build's activity class by default.
    explicit JniServices(EnvProvider env, std::string activityClass = defaultActivityClass());

    void showLocalNotification(const std::string& message, int delaySeconds, int id) override;
    void showReview(const std::string& packageId) override;
    void openTweetDialog(const std::string& message, const std::string& imagePath) override;
    void trackerSendView(const std::string& screenName) override;
    void openUrl(const std::string& url) override;
    bool isInstalled(const std::string& packageId) override;
    /// The activity's `getSafeInsets()`: four values, top, left, bottom, right, in the view's pixels,
    /// or null while it has none yet. An answer that is no screen's insets (another count of values,
    /// a negative value, more than kMaxInsetPixels) is refused with a log line; a missing method is a
    /// quiet nothing, as on an activity older than the cut-out.
    std::optional<stage::Insets> safeInsets() override;
    /// True once after the activity called its native `nativeSafeInsetsChanged()`, which it may do
    /// on any thread (its own UI thread, on a device). The native method is bound on the first
    /// safeInsets(), which the window asks for at start.
    bool takeSafeInsetsChange() override;

    /// Larger than any side of any screen: an inset beyond it is a fault of the answer.
    static constexpr int kMaxInsetPixels = 8192;

    /// Makes JniServices the active services, as the Android start does: `env` gives the main
    /// thread's environment. Says in the log whether the activity class is there, since a wrong
    /// class path in the build settings would otherwise silence every device call without a word.
    static JniServices& installForActivity(EnvProvider env, std::string activityClass = defaultActivityClass());

    /// The activity class these calls go to, in slash notation.
    const std::string& activityClass() const { return activityClass_; }
    /// The activity class of the build settings.
    static std::string defaultActivityClass();

private:
    EnvProvider env_;
    std::string activityClass_;
    bool changeListenerTried_ = false;
};

} // namespace usagi
