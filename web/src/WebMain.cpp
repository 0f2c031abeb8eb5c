// The usagi program in a web page. The page's script hands over the options it takes from the
// address (info-url, seed, epoch, frames), mounts the data directory from the browser's storage
// and then calls main(). The game runs one step of the window back end per animation frame of the
// browser: nothing blocks, since a page that does not return to the browser shows nothing.
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <SDL.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "AppShell.h"
#include "DataManager.h"
#include "GameDump.h"
#include "LaunchOptions.h"
#include "WebBrowser.h"
#include "kits/NendIconModule.h"
#include "kits/PlaceholderIconAds.h"
#include "services/WebServices.h"
#include "stage/audio/AudioEngine.h"
#include "stage/base/Clock.h"
#include "stage/base/Log.h"
#include "stage/base/Random.h"
#include "stage/events/Acceleration.h"
#include "stage/headless/Headless.h"
#include "stage/headless/Recording.h"
#include "stage/io/FileUtils.h"
#include "stage/scene/Director.h"
#include "stage/scene/EventDispatcher.h"
#include "stage/sdl/SdlPlatform.h"
#include "usagi/BuildSettings.h"

namespace {

// Where the page mounts the browser's storage (kept in step with the page's script).
constexpr const char* kDataDir = "/usagi-data";
constexpr const char* kResourcesDir = "/Resources";
constexpr double kFrameSeconds = 1.0 / 60;
// The session's recording, in the page's memory only: a folder outside the mounted storage, which
// nothing ever writes to the player's storage. It leaves the phone only when the player saves it.
constexpr const char* kRecordingDir = "/usagi-recording";
// About half an hour of play; past it the recording ends on a whole frame, as on a full disk.
constexpr std::uint64_t kRecordingBound = 8ull * 1024 * 1024;

// The start goes in steps, one animation frame of the browser each: the page answers nothing
// (a touch, a frame of its progress card) while a task of it runs, and the window (the browser's
// graphics context), the sound device and the game's first scene each take a while to make.
enum class Start { Window, Sound, Game, Running };

struct Run {
    stage::SdlPlatform platform;
    double lastMs = 0;
    long frames = 0;
    long maxFrames = -1;
    // Frames of exactly 1/60 s and a wall clock that moves with them (a page opened with an
    // epoch): the run is then the same as a headless one, frame for frame, for comparisons.
    bool fixedTime = false;
    bool stopped = false;
    // Milliseconds spent in the steps so far (what a frame costs the page, for the benchmark).
    double stepMs = 0;
    // Seconds of game time run so far: what the frames handed to the game add up to.
    double gameSeconds = 0;
    // The session's recording (unless the page was opened with ?unrecorded), and its start.
    std::unique_ptr<stage::RecordingWriter> recorder;
    stage::RecordingStart recordStart;
    bool record = true;
    std::uint64_t recordBound = kRecordingBound;
    // The page asked to keep the recording: the end state is noted after the frame that runs.
    bool markAsked = false;
    // How far the start has come (see startStep).
    Start start = Start::Window;
};
Run* gRun = nullptr;

EM_JS(void, tellRecordingMarked, (int ok), {
    if (Module.usagiRecordingMarked) Module.usagiRecordingMarked(ok);
});

// Notes the state the game is in (after its last recorded frame) beside the recording, for a
// replay to compare with, and tells the page the recording can be packed.
void markRecording() {
    gRun->markAsked = false;
    bool marked = false;
    if (gRun->recorder && stage::Director::getInstance()->getRunningScene()) {
        marked = stage::Recording::writeEndState(kRecordingDir);
    }
    tellRecordingMarked(marked ? 1 : 0);
}

void stop() {
    if (gRun && !gRun->stopped) {
        gRun->stopped = true;
        emscripten_cancel_main_loop();
        stage::Log::write("web: the game stopped after %ld frames", gRun->frames);
    }
}

bool launchGame();

// One step of the start a frame, until the game runs.
void startStep() {
    Run& run = *gRun;
    if (run.start == Start::Sound) {
        run.platform.openSound();
        run.start = Start::Game;
        EM_ASM({ if (Module.usagiStartStep) Module.usagiStartStep('sound'); });
    } else if (run.start == Start::Game) {
        launchGame();
    }
}

void frame() {
    Run& run = *gRun;
    if (run.start != Start::Running) {
        startStep();
        return;
    }
    const double now = emscripten_get_now();
    // A tab in the background gets no frames; coming back must not fast-forward the game.
    double dt = std::min(0.25, (now - run.lastMs) / 1000.0);
    run.lastMs = now;
    if (run.fixedTime || run.frames == 0) {
        dt = kFrameSeconds;
    }
    if (run.fixedTime) {
        stage::Clock::advance(kFrameSeconds);
    }
    const bool going = run.platform.step(static_cast<float>(dt));
    run.stepMs += emscripten_get_now() - now;
    run.gameSeconds += dt;
    if (!going && run.recorder) {
        // The player left the game: the recording ends with it, as a closed window's does.
        run.recorder->end();
    }
    if (run.markAsked || (!going && run.recorder)) {
        markRecording();
    }
    if (!going) {
        // The player left the game (its leave window): a page cannot close its own tab, so the
        // sound stops and the page says so, offering to start again from what was saved.
        stop();
        stage::AudioEngine::stopBackgroundMusic();
        stage::AudioEngine::backend().stopAllEffects();
        EM_ASM({
            if (Module.usagiEnded) Module.usagiEnded();
        });
        return;
    }
    ++run.frames;
    if (run.maxFrames >= 0 && run.frames >= run.maxFrames) {
        stop();
    }
}

LaunchOptions parseOptions(int argc, char** argv) {
    std::vector<std::string> errors;
    LaunchOptions options = LaunchOptions::parse(argc, argv, errors);
    if (errors.empty() && !options.headless && options.script.empty()) {
        return options;
    }
    // A mistyped address is no reason to show a blank page: the game starts as it would without.
    for (const auto& e : errors) {
        stage::Log::write("web: ignoring the page's options: %s", e.c_str());
    }
    if (options.headless || !options.script.empty()) {
        stage::Log::write("web: ignoring the page's options: a page has no headless runs or scripts");
    }
    return LaunchOptions{};
}

/// Starts recording the session that starts now, in place of any before it. A recording that
/// cannot start leaves the game unrecorded, never unplayed.
void startRecording() {
    Run& run = *gRun;
    run.platform.stopRecording();
    run.recorder.reset();
    std::error_code ec;
    std::filesystem::remove_all(kRecordingDir, ec);
    if (!run.record) {
        return;
    }
    run.recorder = std::make_unique<stage::RecordingWriter>();
    run.recorder->setBound(run.recordBound);
    std::string error;
    if (!run.platform.startRecording(*run.recorder, kRecordingDir, kDataDir, run.recordStart, error)) {
        stage::Log::write("record: the session is not recorded: %s", error.c_str());
        run.recorder.reset();
        std::filesystem::remove_all(kRecordingDir, ec);
    }
}

// A recording hears each time the game found resources still on their way, since a replay has
// them all at once.
void listenToPendingResources() {
    stage::FileUtils& files = stage::FileUtils::getInstance();
    files.setResourcesPendingCheck([check = files.resourcesPendingCheck()](const std::string& group) {
        const bool pending = check && check(group);
        if (pending && gRun && gRun->recorder) {
            gRun->recorder->pending(group);
        }
        return pending;
    });
}

// The window or the game did not start: the player sees it on the page, not only in the console.
void startFailed() {
    stage::Log::write("web: the game did not start");
    stop();
    EM_ASM({
        if (Module.usagiFailed) Module.usagiFailed();
    });
}

/// Opens the window on the page's canvas and starts the browser's frames, whose first ones open
/// the sound device and launch the game (startStep).
bool startGame() {
    stage::SdlPlatform::Options window;
    window.title = "うさぎの夢";
    window.withSound = false;
    if (!gRun->platform.open(window)) {
        startFailed();
        return false;
    }
    gRun->start = Start::Sound;
    EM_ASM({ if (Module.usagiStartStep) Module.usagiStartStep('window'); });
    // One frame per animation frame of the browser; main returns and the page keeps running.
    emscripten_set_main_loop(frame, 0, 0);
    return true;
}

/// Launches the game: its first scene is drawn in the next frame.
bool launchGame() {
    AppShell* app = AppShell::nativeStart();
    startRecording();
    if (!gRun->platform.launch(*app)) {
        startFailed();
        return false;
    }
    gRun->lastMs = emscripten_get_now();
    gRun->frames = 0;
    gRun->start = Start::Running;
    EM_ASM({ if (Module.usagiStartStep) Module.usagiStartStep('game'); });
    return true;
}

} // namespace

extern "C" {

/// The state dump (as the headless `dump` writes it) as JSON text, for the page's script.
EMSCRIPTEN_KEEPALIVE const char* usagi_web_dump() {
    static std::string text;
    text = stage::Headless::dumpText();
    return text.c_str();
}

/// One reading of the device's motion sensor as the browser gives it (acceleration including
/// gravity, m/s²); used while the game listens for shakes.
EMSCRIPTEN_KEEPALIVE void usagi_web_motion(double x, double y, double z) {
    stage::Director* director = stage::Director::getInstance();
    if (gRun && !gRun->stopped && director->isAccelerometerEnabled()) {
        stage::RecordedInput reading;
        reading.kind = stage::RecordedInput::Kind::Acceleration;
        reading.reading = stage::Acceleration::fromDevice(x, y, z, emscripten_get_now() / 1000.0);
        gRun->platform.deliver(reading);
    }
}

/// The phone's back gesture (the page's history stepped back): the back key, pressed and released
/// as Escape is, through the window back end.
EMSCRIPTEN_KEEPALIVE void usagi_web_back() {
    if (!gRun || gRun->stopped) {
        return;
    }
    for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event e{};
        e.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = SDLK_AC_BACK;
        e.key.keysym.scancode = SDL_SCANCODE_AC_BACK;
        SDL_PushEvent(&e);
    }
}

/// Starts the game again after the player left it, from what was saved, without loading the page
/// again. False (and nothing changes) while it runs.
EMSCRIPTEN_KEEPALIVE int usagi_web_restart() {
    if (!gRun || !gRun->stopped || gRun->maxFrames >= 0) {
        return 0;
    }
    stage::Log::write("web: starting the game again");
    gRun->platform.stopRecording();
    gRun->platform.close();
    stage::Director::getInstance()->reset();
    AppShell::destroy();
    gRun->stopped = false;
    // A session of its own, recorded from its own seed.
    gRun->recordStart.seed = std::random_device{}() | (static_cast<std::uint64_t>(std::random_device{}()) << 32);
    stage::Random::seed(gRun->recordStart.seed);
    return startGame() ? 1 : 0;
}

/// The screen's unsafe edges (a notch, a gesture bar) in CSS pixels, as the page reads them from
/// env(safe-area-inset-*); sent at the start and again whenever they change.
EMSCRIPTEN_KEEPALIVE void usagi_web_safe_area(double top, double left, double bottom, double right) {
    if (gRun && !gRun->stopped) {
        gRun->platform.setScreenInsets(static_cast<float>(top), static_cast<float>(left),
                                       static_cast<float>(bottom), static_cast<float>(right));
    }
}

/// The page was hidden (another tab, the phone's home screen) or shown again.
EMSCRIPTEN_KEEPALIVE void usagi_web_visibility(int hidden) {
    // A hidden page gets no frames: a game not launched yet launches once it is shown again.
    if (!gRun || gRun->stopped || gRun->start != Start::Running) {
        return;
    }
    SDL_Event e{};
    e.type = hidden ? SDL_APP_WILLENTERBACKGROUND : SDL_APP_WILLENTERFOREGROUND;
    gRun->platform.handleEvent(e);
}

/// Another page of this browser takes the game over: this one saves what it has, as when it goes
/// to the background, and stops for good (the page then writes the save to storage and lets go).
EMSCRIPTEN_KEEPALIVE void usagi_web_hand_over() {
    if (!gRun || gRun->stopped) {
        return;
    }
    if (gRun->start == Start::Running) {
        SDL_Event e{};
        e.type = SDL_APP_WILLENTERBACKGROUND;
        gRun->platform.handleEvent(e);
    }
    SDL_PauseAudio(1);
    stop();
}

/// Frames run so far.
EMSCRIPTEN_KEEPALIVE long usagi_web_frames() {
    return gRun ? gRun->frames : 0;
}

/// Milliseconds the frames so far took to step (input, update, drawing commands).
EMSCRIPTEN_KEEPALIVE double usagi_web_step_ms() {
    return gRun ? gRun->stepMs : 0;
}

/// The session's recording as the page's script sees it: JSON text with whether there is one,
/// whether it stopped (and why), its frames and its bytes, and its folder.
EMSCRIPTEN_KEEPALIVE const char* usagi_web_recording() {
    static std::string text;
    const stage::RecordingWriter* r = gRun ? gRun->recorder.get() : nullptr;
    nlohmann::json j{{"recording", r != nullptr},
                     {"folder", kRecordingDir},
                     {"stopped", r && r->stopped()},
                     {"why", r ? r->stopReason() : std::string()},
                     {"frames", r ? r->nextFrame() - 1 : 0},
                     {"bytes", r ? r->size() : 0},
                     {"bound", gRun ? gRun->recordBound : 0}};
    text = j.dump();
    return text.c_str();
}

/// The player keeps the recording: the state the game is in goes beside it (after the frame that
/// runs, or now when the game is no longer running), and then Module.usagiRecordingMarked(ok) says
/// the folder may be packed.
EMSCRIPTEN_KEEPALIVE void usagi_web_recording_keep() {
    if (gRun && !gRun->stopped) {
        gRun->markAsked = true;
    } else {
        markRecording();
    }
}

/// Seconds of game time run so far (a tab hidden for minutes must not add them at once).
EMSCRIPTEN_KEEPALIVE double usagi_web_game_seconds() {
    return gRun ? gRun->gameSeconds : 0;
}

} // extern "C"

int main(int argc, char** argv) {
    const LaunchOptions options = parseOptions(argc, argv);
    LaunchOptions web = options;
    web.dataDir = kDataDir;
    web.resourcesDir = kResourcesDir;
    web.apply(kResourcesDir);

    gRun = new Run;
    if (options.epoch) {
        gRun->fixedTime = true;
        stage::Clock::useFixed(*options.epoch);
        stage::Log::write("web: frames of 1/60 s from the epoch %lld", static_cast<long long>(*options.epoch));
    }
    gRun->maxFrames = options.frames.value_or(-1);
    // Every session is recorded, from a seed it can name (unless the page was opened to measure
    // what recording costs, or no seed could be drawn).
    gRun->record = EM_ASM_INT({ return Module.usagiUnrecorded ? 0 : 1; }) != 0;
    if (const int bound = EM_ASM_INT({ return Module.usagiRecordBound | 0; }); bound > 0) {
        gRun->recordBound = static_cast<std::uint64_t>(bound);
    }
    gRun->recordStart.seed = options.seed.value_or(std::random_device{}() |
                                                   (static_cast<std::uint64_t>(std::random_device{}()) << 32));
    stage::Random::seed(gRun->recordStart.seed);

    // The info document comes from the page's own origin unless the build names another address;
    // the page hands over an address of its own only when it is served from a loopback address.
    std::string infoUrl = options.infoUrl;
    if (infoUrl.empty()) {
        infoUrl = usagi::settings::kWebInfoUrl;
    }
    if (infoUrl.empty()) {
        const std::string origin =
            emscripten_run_script_string("/^https?:$/.test(location.protocol) ? location.origin : ''");
        if (!origin.empty()) {
            infoUrl = origin + "/usagi/info.php";
        }
    }
    AppShell::setInfoUrl(infoUrl);
    gRun->recordStart.infoUrl = infoUrl;
    listenToPendingResources();
    usagi::Services::install(std::make_unique<usagi::WebServices>(usagi::makePageBrowser(),
                                                                   usagi::settings::kStoreAppUrl,
                                                                   usagi::settings::kWebShareUrl));
    // No ad network in a page: the icon views show as the desktop shows them.
    auto icons = std::make_unique<usagi::PlaceholderIconAds>();
    icons->setHouseApps([] { return DataManager::getInstance()->getHouseAppPictures(); });
    NendIconModule::setBackend(std::move(icons));
    GameDump::install();

    // A page opened for a comparison with the desktop's software renderer (?sampling=nearest)
    // samples textures as that renderer does; players get smooth scaling.
    if (EM_ASM_INT({ return Module.usagiNearest ? 1 : 0; })) {
        SDL_SetHintWithPriority(SDL_HINT_RENDER_SCALE_QUALITY, "nearest", SDL_HINT_OVERRIDE);
        stage::Log::write("web: textures sampled nearest");
    }
    return startGame() ? 0 : 1;
}
