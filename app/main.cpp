// The usagi program: windowed, or headless for tests and automation. It builds the platform (the
// options, the back end, the data directory) and hands control to the application object, as the
// Android build's entry point does.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <SDL_main.h>

#include "AppShell.h"
#include "DataManager.h"
#include "GameDump.h"
#include "LaunchOptions.h"
#include "kits/NendIconModule.h"
#include "kits/PlaceholderIconAds.h"
#include "stage/base/Clock.h"
#include "stage/base/Log.h"
#include "stage/headless/Headless.h"
#include "stage/scene/Director.h"
#include "stage/sdl/Screenshot.h"
#include "stage/sdl/SdlHeadless.h"
#include "stage/sdl/SdlPlatform.h"
#include "stage/sdl/SdlRenderer.h"

namespace {
// A headless run is automation or a test: it must never touch the player's progress. Without a
// data directory of its own it gets a fresh one, kept afterwards so that its files can be looked at.
std::string freshDataDir() {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    std::string dir = ((ec ? std::filesystem::path("/tmp") : base) / "usagi-XXXXXX").string();
    if (!::mkdtemp(dir.data())) {
        return {};
    }
    return dir;
}

int runScriptFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        stage::Log::write("usagi: cannot read the script %s", path.c_str());
        return 1;
    }
    return stage::Headless::runScript(in, std::cout, stage::Headless::OnFailure::Stop) == 0 ? 0 : 1;
}

int runHeadless(AppShell& app, const LaunchOptions& options) {
    // Headless runs keep their own time: the wall clock starts where asked (or now) and moves only
    // with the frames and the script.
    const int width = options.windowWidth.value_or(768);
    const int height = options.windowHeight.value_or(1024);
    stage::Headless::Options run;
    run.screen = {static_cast<float>(width), static_cast<float>(height)};
    run.epoch = options.epoch.value_or(stage::Clock::now());
    GameDump::install();
    stage::SdlHeadless::attach(width, height);
    int rc = 1;
    if (stage::Headless::launch(app, run)) {
        rc = 0;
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
            stage::Headless::runScript(std::cin, std::cout, stage::Headless::OnFailure::Answer);
        } else if (!options.script.empty()) {
            rc = runScriptFile(options.script);
        }
        if (options.frames && rc == 0) {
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
    } else {
        stage::Log::write("usagi: the game did not start");
    }
    stage::Headless::reset();
    stage::SdlHeadless::detach();
    return rc;
}

int runWindowed(AppShell& app, const LaunchOptions& options) {
    stage::SdlPlatform::Options window;
    window.title = "うさぎの夢";
    window.width = options.windowWidth.value_or(0);
    window.height = options.windowHeight.value_or(0);
    window.frames = options.frames.value_or(-1);
    return stage::SdlPlatform::run(app, window);
}
} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> errors;
    LaunchOptions options = LaunchOptions::parse(argc, argv, errors);
    if (!errors.empty()) {
        for (const auto& e : errors) {
            std::fprintf(stderr, "usagi: %s\n", e.c_str());
        }
        std::fputs(LaunchOptions::usage(), stderr);
        std::fputs("'usagi --help' describes every option and the script commands.\n", stderr);
        return 2;
    }
    if (options.help) {
        std::fputs(LaunchOptions::helpText(), stdout);
        return 0;
    }
    if (options.headless && options.dataDir.empty()) {
        options.dataDir = freshDataDir();
        if (options.dataDir.empty()) {
            std::fprintf(stderr, "usagi: cannot make a temporary data directory; pass --data-dir DIR\n");
            return 1;
        }
        stage::Log::write("usagi: headless without --data-dir: working in %s", options.dataDir.c_str());
    }
    if (!options.headless && options.epoch) {
        // Progress grows with the real clock; a frozen one in a window would stop the meadow.
        stage::Log::write("usagi: --epoch applies to headless runs; the window keeps the real clock");
    }
    options.apply(std::filesystem::absolute(argv[0]).parent_path().string());

    AppShell::setInfoUrl(options.infoUrl);
#ifndef __ANDROID__
    // No ad network on the desktop: the icon views show as placeholders where the ads would be.
    {
        auto icons = std::make_unique<usagi::PlaceholderIconAds>();
        icons->setHouseApps([] { return DataManager::getInstance()->getHouseAppPictures(); });
        NendIconModule::setBackend(std::move(icons));
    }
#endif
    AppShell* app = AppShell::nativeStart();
    const int rc = options.headless ? runHeadless(*app, options) : runWindowed(*app, options);
    AppShell::destroy();
    return rc;
}
