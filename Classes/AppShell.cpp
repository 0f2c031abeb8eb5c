#include "AppShell.h"

#include <memory>
#include <utility>

#include "DataManager.h"
#include "NativeCodeLauncher.h"
#include "ResourceGroups.h"
#include "SceneRoutes.h"
#include "WindowStyle.h"
#include "kits/GrowthPush.h"
#include "stage/audio/AudioEngine.h"
#include "stage/base/Log.h"
#include "stage/io/FileUtils.h"
#include "stage/io/TextureArchive.h"
#include "stage/net/HttpClient.h"
#include "stage/render/View.h"
#include "stage/scene/Director.h"
#include "stage/scene/Scene.h"
#include "stage/ui/MenuItem.h"
#include "usagi/BuildSettings.h"
#ifdef USAGI_ANDROID_SERVICES
#include "jni/AndroidStart.h"
#endif

using namespace stage;

namespace {
std::unique_ptr<AppShell> gShell;
std::function<RefPtr<Scene>()> gFirstScene;
} // namespace

AppShell::~AppShell() {
    growthpush::GrowthPush::setOpenNotificationCallback(nullptr);
    NativeCodeLauncher::setVisibleOriginProvider(nullptr);
    NativeCodeLauncher::setWindowSizeProvider(nullptr);
}

AppShell* AppShell::nativeStart() {
    Log::debugTagged("main", "native start: creating the application");
#ifdef USAGI_ANDROID_SERVICES
    // Every device service is a static method of the activity, called on this, the main thread.
    usagi::installAndroidServices();
#endif
    if (!gShell) {
        gShell.reset(new AppShell());
    }
    return gShell.get();
}

AppShell* AppShell::instance() {
    return gShell.get();
}

void AppShell::destroy() {
    // The last chance for a change whose save failed.
    DataManager::retryFailedSaveOfInstance();
    // A transfer that hangs must not keep the program from ending.
    HttpClient::getInstance().shutdown();
    gShell.reset();
}

void AppShell::setInfoUrl(const std::string& url) {
    DataManager::setInfoUrl(url);
}

void AppShell::setFirstSceneFactory(std::function<RefPtr<Scene>()> factory) {
    gFirstScene = std::move(factory);
}

bool AppShell::applicationDidFinishLaunching() {
    Director* director = Director::getInstance();
    if (!director->getView()) {
        director->setView(std::make_unique<View>("My Game"));
    }
    director->setAnimationInterval(1.0 / 60);
    director->getView()->setDesignResolutionSize(768, 1024, ResolutionPolicy::NoBorder);
    // A small button (SKIP, the book's close) still takes a finger's touch around its picture.
    MenuItem::setMinimumTouchSize(windowstyle::kMinimumTouch);
    // The icon ads are placed from the view as it is when they are made (a tall phone shows less
    // of the canvas's width), so the launcher asks the director each time.
    // It hangs from the top right corner of the safe area (clear of a notch); with the canvas centred
    // on the screen that corner lies as far in from the canvas's as the origin it is given.
    NativeCodeLauncher::setVisibleOriginProvider([] {
        const Director* director = Director::getInstance();
        const Rect safe = director->getSafeRect();
        const Size win = director->getWinSize();
        return std::pair{win.width - safe.maxX(), win.height - safe.maxY()};
    });
    NativeCodeLauncher::setWindowSizeProvider([] {
        const Size size = Director::getInstance()->getWinSize();
        return std::pair{size.width, size.height};
    });

    // The sheets are encrypted with the build's key; it must be in place before the first one loads.
    for (int i = 0; i < 4; ++i) {
        TextureArchive::setKeyPart(i, usagi::settings::kTextureKey[i]);
    }

    AudioEngine::setEffectsVolume(0.3f);
    AudioEngine::setBackgroundMusicVolume(0.3f);
    // In a page the sounds come after the first frame (the effects with the meadow's files, the
    // music after them); each then loads when it first plays. (A page fetches the group asked for
    // last first: the music is asked for before the meadow, and the splash asks for its next
    // scene's group after both.)
    const bool musicPending = FileUtils::getInstance().resourcesPending(resources::kMusic);
    if (!FileUtils::getInstance().resourcesPending(resources::kMeadow)) {
        for (const char* effect : {"eat.mp3", "naderu.mp3", "lvup.mp3", "btn.mp3"}) {
            AudioEngine::preloadEffect(effect);
        }
    }
    if (!musicPending) {
        AudioEngine::preloadBackgroundMusic("bgm.mp3");
    }

    Log::write("progress and settings in %s", FileUtils::getInstance().getWritablePath().c_str());
    DataManager::getInstance()->load();
    DataManager::getInstance()->getInfo();

    RefPtr<Scene> first = gFirstScene ? gFirstScene() : route::splash();

    // A launch through a notification reaches us only if we ask the push kit for it.
    growthpush::GrowthPush::setOpenNotificationCallback(
        [this](const Value& payload) { didLaunchWithNotification(payload); });
    NativeCodeLauncher::growthPush();

    director->runWithScene(first);
    return true;
}

void AppShell::applicationDidEnterBackground() {
    // The process may be ended in the background without another frame to retry in.
    DataManager::retryFailedSaveOfInstance();
    Director::getInstance()->stopAnimation();
}

void AppShell::applicationWillEnterForeground() {
    Director::getInstance()->startAnimation();
}

void AppShell::didLaunchWithNotification(Value payload) {
    Log::debug("%s", payload.description().c_str());
    const ValueMap& root = payload.asValueMap();
    const auto push = root.find("growthpush");
    if (!payload.isMap() || push == root.end() || !push->second.isMap()) {
        Log::write("push launch: payload without a \"growthpush\" map, ignored");
        return;
    }
    const ValueMap data = push->second.asValueMap();
    const auto id = data.find("notificationId");
    if (id == data.end() || id->second.isNull()) {
        Log::write("push launch: no \"notificationId\", ignored");
        return;
    }
    growthpush::GrowthPush::trackEvent("Launch via push notification", id->second.asString());
}
