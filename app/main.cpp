// The usagi program: windowed, or headless for tests and automation. It builds the platform and
// hands control to the application object, as an Android build's entry point would.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "AppShell.h"
#include "GameDump.h"
#include "LaunchOptions.h"
#include "Splash.h"
#include "kits/NendIconModule.h"
#include "kits/PlaceholderIconAds.h"
#include "stage/audio/AudioEngine.h"
#include "stage/base/Clock.h"
#include "stage/base/Log.h"
#include "stage/headless/Headless.h"
#include "stage/scene/Director.h"
#include "stage/sdl/Screenshot.h"
#include "stage/sdl/SdlAudioBackend.h"
#include "stage/sdl/SdlHeadless.h"
#include "stage/sdl/SdlPlatform.h"
#include "stage/sdl/SdlRenderer.h"

namespace {
int runHeadless(AppShell& app, const LaunchOptions& options) {
    // Headless runs keep their own time: the wall clock starts where asked (or now) and moves only
    // with the frames and the script.
    stage::Headless::Options run;
    run.screen = {static_cast<float>(options.windowWidth), static_cast<float>(options.windowHeight)};
    run.epoch = options.epoch.value_or(stage::Clock::now());
    GameDump::install();
    stage::SdlHeadless::attach(options.windowWidth, options.windowHeight);
    int bad = 0;
    if (stage::Headless::launch(app, run)) {
        // A frame drawn in software costs more than the frame budget, and nobody looks at a
        // headless frame unless it is photographed: only those frames are drawn.
        if (stage::SdlRenderer* renderer = stage::SdlHeadless::renderer()) {
            stage::Director::getInstance()->setRenderer(nullptr);
            stage::Headless::setScreenshotHook([renderer](const std::string& path) {
                stage::Director* director = stage::Director::getInstance();
                director->setRenderer(renderer);
                director->drawScene();
                director->setRenderer(nullptr);
                return stage::Screenshot::save(*renderer, path);
            });
        }
        if (options.script == "-") {
            bad = stage::Headless::runScript(std::cin, std::cout);
        } else if (!options.script.empty()) {
            std::ifstream in(options.script);
            if (!in) {
                stage::Log::write("usagi: cannot read script %s", options.script.c_str());
                bad = 1;
            } else {
                bad = stage::Headless::runScript(in, std::cout);
            }
        }
        if (options.frames) {
            const auto begin = std::chrono::steady_clock::now();
            stage::Headless::frames(static_cast<int>(*options.frames));
            const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - begin;
            if (options.bench && *options.frames > 0) {
                // The frame budget at 60 frames per second is 16.7 ms.
                std::printf("%ld frames, %.3f ms a frame, %.1f%% of the frame budget\n", *options.frames,
                            spent.count() / static_cast<double>(*options.frames),
                            spent.count() / static_cast<double>(*options.frames) / (1000.0 / 60) * 100);
            }
        }
    }
    stage::Headless::reset();
    stage::SdlHeadless::detach();
    return bad == 0 ? 0 : 1;
}

int runWindowed(AppShell& app, const LaunchOptions& options) {
    if (auto audio = stage::SdlAudioBackend::open()) {
        stage::AudioEngine::setBackend(std::move(audio));
    }
    stage::SdlPlatform::Options window;
    window.title = "うさぎの夢";
    window.frames = options.frames.value_or(-1);
    return stage::SdlPlatform::run(app, window);
}
} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> errors;
    const LaunchOptions options = LaunchOptions::parse(argc, argv, errors);
    if (options.help) {
        std::fputs(LaunchOptions::usage(), stdout);
        return 0;
    }
    for (const auto& e : errors) {
        stage::Log::write("usagi: %s (ignored)", e.c_str());
    }
    options.apply(std::filesystem::absolute(argv[0]).parent_path().string());

#ifndef __ANDROID__
    // No ad network on the desktop: the icon views show as placeholders where the ads would be.
    NendIconModule::setBackend(std::make_unique<usagi::PlaceholderIconAds>());
#endif
    AppShell::setFirstSceneFactory([] { return Splash::createScene(); });
    AppShell* app = AppShell::nativeStart();
    const int rc = options.headless ? runHeadless(*app, options) : runWindowed(*app, options);
    AppShell::destroy();
    return rc;
}
