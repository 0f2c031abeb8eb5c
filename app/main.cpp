// The usagi program: windowed, or headless for tests and automation. It builds the platform (the
// options, the back end, the data directory) and hands control to the application object, as the
// Android build's entry point does.
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <SDL_main.h>

#include "AppShell.h"
#include "DataManager.h"
#include "GameDump.h"
#include "LaunchOptions.h"
#include "kits/NendIconModule.h"
#include "kits/PlaceholderIconAds.h"
#include "services/Services.h"
#include "stage/base/Clock.h"
#include "stage/base/Log.h"
#include "stage/headless/Headless.h"
#include "stage/headless/Recording.h"
#include "stage/headless/RecordingArchive.h"
#include "stage/headless/StopSignals.h"
#include "stage/net/HttpTape.h"
#include "stage/scene/Director.h"
#include "stage/sdl/Screenshot.h"
#include "stage/sdl/SdlHeadless.h"
#include "stage/sdl/SdlPlatform.h"
#include "stage/sdl/SdlRenderer.h"

namespace {
// A headless run is automation or a test: it must never touch the player's progress. Without a
// data directory of its own it gets a fresh one, removed at the end unless --keep-data asks to
// look at its files (runs in a loop would otherwise fill /tmp).
std::string freshDataDir() {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    std::string dir = ((ec ? std::filesystem::path("/tmp") : base) / "usagi-XXXXXX").string();
    if (!::mkdtemp(dir.data())) {
        return {};
    }
    return dir;
}

void removeFreshDataDir(const std::string& dir, bool keep) {
    if (keep) {
        stage::Log::write("usagi: kept the temporary data directory %s (--keep-data)", dir.c_str());
        return;
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (ec) {
        stage::Log::write("usagi: cannot remove the temporary data directory %s: %s", dir.c_str(),
                          ec.message().c_str());
    } else {
        stage::Log::write("usagi: removed the temporary data directory %s (--keep-data keeps it)",
                          dir.c_str());
    }
}

// A recording handed over as an archive is unpacked into a folder of its own for the replay, and
// that folder goes when the run ends, however it ends.
struct UnpackedRecording {
    std::string folder;
    void remove() {
        if (!folder.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
            folder.clear();
        }
    }
    ~UnpackedRecording() { remove(); }
};

// Opened before anything else is made, so that a mistyped name costs nothing but its message.
bool openScript(const std::string& path, std::ifstream& in) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        stage::Log::write("usagi: cannot read the script %s: it is a directory", path.c_str());
        return false;
    }
    in.open(path);
    if (!in) {
        stage::Log::write("usagi: cannot read the script %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// What a replay reports at its end: whether it reached the state the window ended in.
void compareWithWindow(const stage::Recording& recording) {
    std::string why;
    const std::optional<std::string> end = recording.endState(why);
    if (!why.empty()) {
        stage::Log::write("replay: cannot compare with the window's end state: %s", why.c_str());
        return;
    }
    const nlohmann::json window = nlohmann::json::parse(end.value_or(""), nullptr, false);
    if (window.is_discarded()) {
        stage::Log::write("replay: the recording holds no end state of the window to compare with");
        return;
    }
    const std::string differs = stage::Recording::partsThatDiffer(window, stage::Recording::comparableDump());
    if (differs.empty()) {
        stage::Log::write("replay: the end state is the window's own");
    } else {
        stage::Log::write("replay: the end state differs from the window's in %s", differs.c_str());
    }
}

void playRecording(const stage::Recording& recording, std::optional<long> until) {
    const std::uint64_t played =
        recording.play(until ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(*until)) : std::nullopt);
    stage::Log::write("replay: %llu of %llu recorded frames played%s",
                      static_cast<unsigned long long>(played),
                      static_cast<unsigned long long>(recording.frameCount),
                      recording.cut ? " (the recording was cut off after its last whole frame)" : "");
    if (until && static_cast<std::uint64_t>(*until) > recording.frameCount) {
        stage::Log::write("replay: the recording ends before frame %ld", *until);
    }
    if (!recording.stopped.empty()) {
        // The window went on past the recording: its end state is not one the replay can reach.
        stage::Log::write(
            "replay: the recording stopped after frame %llu, as it could not be written any more (%s); "
            "the session went on unrecorded",
            static_cast<unsigned long long>(recording.frameCount), recording.stopped.c_str());
    } else if (!until && played == recording.frameCount) {
        compareWithWindow(recording);
    }
}

int runHeadless(AppShell& app, const LaunchOptions& options, std::ifstream& scriptFile,
                const stage::Recording* recording) {
    // Headless runs keep their own time: the wall clock starts where asked (or now) and moves only
    // with the frames and the script.
    const int width = options.windowWidth.value_or(768);
    const int height = options.windowHeight.value_or(1024);
    stage::Headless::Options run;
    run.screen = {static_cast<float>(width), static_cast<float>(height)};
    run.epoch = options.epoch.value_or(stage::Clock::now());
    GameDump::install();
    stage::SdlHeadless::attach(width, height);
    if (recording) {
        // A page asks whether resources are on their way while it starts, before its first frame.
        recording->answerResourcesFromTheStart();
    }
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
        if (recording) {
            playRecording(*recording, options.until);
        }
        // Standard input goes on past a failing line (someone is typing or driving), but the run
        // still ends saying that something failed; a script file stops there.
        bool failed = false, stop = false;
        if (options.script == "-") {
            stage::StopSignals::Input stdinBuffer;
            std::istream input(&stdinBuffer);
            failed = stage::Headless::runScript(input, std::cout, stage::Headless::OnFailure::Answer) != 0;
        } else if (!options.script.empty()) {
            failed = stop =
                stage::Headless::runScript(scriptFile, std::cout, stage::Headless::OnFailure::Stop) != 0;
        }
        rc = failed ? 1 : 0;
        if (options.frames && !stop) {
            if (options.bench && *options.frames > 0) {
                // Measured as the script's `bench` measures: every frame drawn, since a frame that
                // draws nothing says nothing about what a frame costs.
                std::string why;
                const auto result = stage::Headless::bench(static_cast<int>(*options.frames), why);
                if (result) {
                    std::printf("%d frames, %.3f ms a frame, %.1f%% of the frame budget\n", result->frames,
                                result->msPerFrame, result->budgetFraction * 100);
                } else {
                    std::fprintf(stderr, "usagi: --bench: %s\n", why.c_str());
                    rc = 1;
                }
            } else {
                stage::Headless::frames(static_cast<int>(*options.frames));
            }
        }
        if (recording) {
            // The replay's data folder is a temporary one, gone when it ends: its end state names it
            // "data:", as the session's own end state does, so the two can be set side by side.
            std::cout << stage::Recording::comparableDump().dump(-1, ' ', false,
                                                                  nlohmann::json::error_handler_t::replace)
                      << std::endl;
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
    if (!options.recordDir.empty()) {
        window.recordDir = options.recordDir;
        window.recordStart.seed = *options.seed;
        window.recordStart.infoUrl = options.infoUrl;
        // The window's last state goes into the recording beside the inputs.
        GameDump::install();
    }
    // On a phone the activity knows where the cut-out and the bars are; elsewhere nothing answers.
    window.screenInsets = {[] { return usagi::Services::active().safeInsets(); },
                           [] { return usagi::Services::active().takeSafeInsetsChange(); }};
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
    if (options.headless) {
        // Before the temporary data directory exists, so that no signal can leave it behind.
        stage::StopSignals::install();
    }
    std::ifstream scriptFile;
    if (!options.script.empty() && options.script != "-" && !openScript(options.script, scriptFile)) {
        return 1;
    }
    std::string freshDir;
    std::optional<stage::Recording> recording;
    UnpackedRecording unpacked;
    if (!options.replayDir.empty()) {
        std::string error;
        std::string folder = options.replayDir;
        std::optional<std::string> members;
        std::error_code ec;
        if (!std::filesystem::is_directory(options.replayDir, ec) && std::filesystem::exists(options.replayDir, ec)) {
            const std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
            members.emplace();
            const std::optional<std::string> inside = stage::RecordingArchive::unpack(
                options.replayDir, ec ? "/tmp" : tmp.string(), unpacked.folder, *members, error);
            if (!inside) {
                std::fprintf(stderr, "usagi: cannot replay %s: %s\n", options.replayDir.c_str(), error.c_str());
                return 1;
            }
            folder = *inside;
        }
        recording = stage::Recording::load(folder, error, members);
        if (!recording) {
            std::fprintf(stderr, "usagi: cannot replay %s: %s\n", options.replayDir.c_str(), error.c_str());
            return 1;
        }
        if (!options.dataDir.empty()) {
            stage::Log::write("usagi: a replay works on a fresh copy of the recorded start state; --data-dir ignored");
        }
        options.dataDir.clear();
        // Everything the session started from is the recording's.
        options.seed = recording->start.seed;
        options.epoch = recording->start.epoch;
        options.windowWidth = recording->start.width;
        options.windowHeight = recording->start.height;
        options.infoUrl = recording->start.infoUrl;
    }
    if (!options.recordDir.empty()) {
        std::string error;
        if (!stage::RecordingWriter::canRecordInto(options.recordDir, error)) {
            std::fprintf(stderr, "usagi: cannot record: %s\n", error.c_str());
            return 1;
        }
    }
    if (!options.recordDir.empty() && !options.seed) {
        // A recorded session needs a seed it can name; without one given it draws its own.
        std::random_device device;
        options.seed = (static_cast<std::uint64_t>(device()) << 32) | device();
    }
    if (options.headless && options.dataDir.empty()) {
        options.dataDir = freshDir = freshDataDir();
        if (options.dataDir.empty()) {
            std::fprintf(stderr, "usagi: cannot make a temporary data directory; pass --data-dir DIR\n");
            return 1;
        }
        stage::Log::write("usagi: headless without --data-dir: working in %s", options.dataDir.c_str());
    }
    if (recording) {
        std::string error;
        if (!recording->restoreStart(options.dataDir, error)) {
            std::fprintf(stderr, "usagi: cannot replay %s: %s\n", options.replayDir.c_str(), error.c_str());
            return 1;
        }
        stage::HttpTape::replay();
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
    const int rc = options.headless
                       ? runHeadless(*app, options, scriptFile, recording ? &*recording : nullptr)
                       : runWindowed(*app, options);
    AppShell::destroy();
    if (!freshDir.empty()) {
        removeFreshDataDir(freshDir, options.keepData);
    }
    unpacked.remove();
    if (const int signal = stage::StopSignals::received()) {
        stage::Log::write("usagi: stopped by signal %d (%s)", signal, strsignal(signal));
        // Leaving by the signal skips the flush that a return from main does.
        std::cout.flush();
        std::fflush(stdout);
        stage::StopSignals::leaveBySignal();
    }
    return rc;
}
