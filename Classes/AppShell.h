#pragma once
#include <functional>

#include "stage/base/Ref.h"
#include "stage/base/Value.h"
#include "stage/scene/Application.h"

namespace stage {
class Scene;
}

/// The application object: start-up (view, texture key, audio, progress, push service, first
/// scene), background and foreground. Exactly one exists, made by the native start hook, which on
/// Android also installs the device services that reach the activity through JNI.
class AppShell : public stage::Application {
public:
    ~AppShell() override;
    /// The native start hook: one log line under the tag "main", then the one AppShell.
    static AppShell* nativeStart();
    /// The one instance, null before nativeStart().
    static AppShell* instance();
    /// Ends the instance (tests and the end of the program).
    static void destroy();

    bool applicationDidFinishLaunching() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
    /// A launch through a push notification: reports its "notificationId" to the push kit.
    virtual void didLaunchWithNotification(stage::Value payload);

    /// Replaces the first scene, the splash, for tests and benchmarks that start elsewhere; null
    /// brings the splash back.
    static void setFirstSceneFactory(std::function<stage::RefPtr<stage::Scene>()> factory);

private:
    AppShell() = default;
};
