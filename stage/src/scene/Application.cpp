/*
 * Keeps a pointer to the current application object and turns platform events into calls to its
 * hooks and the director. launch() reports whether the start-up hook succeeded, and going to the
 * background or foreground runs the hook before the director's animation is stopped or started.
 */
#include "stage/scene/Application.h"

#include "stage/base/Log.h"
#include "stage/scene/Director.h"

namespace stage {

namespace {
Application* g_instance = nullptr;
}

Application::Application() {
    if (g_instance) {
        Log::write("Application: a second application object replaces the first");
    }
    g_instance = this;
}

Application::~Application() {
    // An older object that was already replaced must not clear its successor's pointer.
    if (g_instance == this) {
        g_instance = nullptr;
    }
}

Application* Application::getInstance() {
    return g_instance;
}

void Application::setAnimationInterval(double seconds) {
    Director::getInstance()->setAnimationInterval(seconds);
}

std::string Application::getCurrentLanguageCode() const {
    return "ja";
}

Application::Platform Application::getTargetPlatform() const {
#ifdef __ANDROID__
    return Platform::Android;
#else
    return Platform::Linux;
#endif
}

void Application::applicationScreenSizeChanged(int, int) {}

bool Application::launch() {
    if (!applicationDidFinishLaunching()) {
        Log::write("Application: start-up failed");
        return false;
    }
    return true;
}

void Application::enterBackground() {
    applicationDidEnterBackground();
    Director::getInstance()->stopAnimation();
}

void Application::enterForeground() {
    applicationWillEnterForeground();
    Director::getInstance()->startAnimation();
}

} // namespace stage
