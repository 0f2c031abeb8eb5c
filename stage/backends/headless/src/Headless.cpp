/*
 * Drives the game without a window: callers queue input or change the app's state, step the
 * Director's main loop frame by frame, and read the outcome back as a JSON dump. Queued input has
 * no effect until a frame runs, so most gestures here are an event followed by frames(). One
 * process-wide State holds the frame count behind time(), the extra dump sections, the screenshot
 * hook and the renderer that bench() borrows. The view must be in place before the app launches,
 * which launch() sees to. A signal asking for a stop is noticed between frames.
 */
#include "stage/headless/Headless.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <vector>

#include "stage/audio/RecordingAudioBackend.h"
#include "stage/base/Clock.h"
#include "stage/base/Log.h"
#include "stage/events/EventListenerKeyboard.h"
#include "stage/io/FileUtils.h"
#include "stage/render/Renderer.h"
#include "stage/render/SpriteFrameCache.h"
#include "stage/render/TextureCache.h"
#include "stage/render/View.h"
#include "stage/scene/Application.h"
#include "stage/scene/Director.h"
#include "stage/scene/EventDispatcher.h"
#include "stage/scene/Scene.h"
#include "stage/scene/TransitionScene.h"
#include "stage/headless/StopSignals.h"

namespace stage {

namespace {

// What the static methods share. reset() sets only the frame count back; sections, hook and
// renderer stay until they are replaced or removed.
struct State {
    // Frames asked for, including those asked for while the loop was stopped. dump() gives the
    // Director's own count separately, as "frame".
    std::uint64_t framesRun = 0;
    // Called in the order they were added. Names are unique, since addDumpSection() replaces an
    // entry with the same name.
    std::vector<std::pair<std::string, std::function<nlohmann::json()>>> sections;
    std::function<bool(const std::string&)> screenshotHook;
    // Not owned: whoever sets it must set it to null before destroying the renderer.
    Renderer* benchRenderer = nullptr;
};

// Built on first use, so a section or hook can be registered from another file's static
// initialiser without depending on the order of initialisation.
State& state() {
    static State s;
    return s;
}

EventDispatcher& events() {
    return *Director::getInstance()->getEventDispatcher();
}

// down(), move() and up() share this one id, so together they describe a single finger; two
// touches at once cannot be expressed through them.
constexpr int kTouchId = 0;

} // namespace

// A negative epoch leaves the clock as it is, while 0 is a valid time and fixes it there.
void Headless::setUp(const Options& options) {
    auto view = std::make_unique<View>("usagi", options.screen);
    view->setDesignResolutionSize(768, 1024, ResolutionPolicy::NoBorder);
    Director::getInstance()->setView(std::move(view));
    if (options.epoch >= 0) {
        Clock::useFixed(options.epoch);
    }
}

bool Headless::launch(Application& app, const Options& options) {
    setUp(options);
    return app.launch();
}

// Returns the process's exit status. A script file gives 1 at its first bad line; a script on
// standard input ("-") gives 0 even after bad lines, because each one was already answered on the
// output.
int Headless::run(Application& app, const RunOptions& run) {
    if (!launch(app, run.options)) {
        return 1;
    }
    if (run.script.empty()) {
        // One frame at a time, since frames() does not look at isEnded(): a game that ends itself
        // stops the loop here.
        for (int i = 0; i < run.frames && !Director::getInstance()->isEnded(); ++i) {
            frames(1);
        }
        return 0;
    }
    if (run.script == "-") {
        runScript(std::cin, std::cout, OnFailure::Answer);
        return 0;
    }
    std::ifstream file(run.script);
    if (!file) {
        Log::write("headless: cannot read the script '%s'", run.script.c_str());
        return 1;
    }
    return runScript(file, std::cout, OnFailure::Stop) == 0 ? 0 : 1;
}

void Headless::reset() {
    Director::getInstance()->reset();
    // The scenes have left: the pictures nothing holds go now. Detaching the renderer afterwards
    // would otherwise read every one of them back out of it, the largest allocation of a whole
    // run made just before it ends (a first start peaked there at 50 MB, 15 MB over its meadow).
    SpriteFrameCache::getInstance().removeUnusedSpriteFrames();
    TextureCache::getInstance().removeUnusedTextures();
    // time() starts from 0 again for the next launch.
    state().framesRun = 0;
}

// Runs up to n frames of kFrameSeconds each; 0 or less runs none and logs nothing.
void Headless::frames(int n) {
    // A stop asked for by a signal ends the run after the frame that is running, not after an
    // hour of `wait`.
    int i = 0;
    for (; i < n && StopSignals::received() == 0; ++i) {
        // Virtual time passes whether or not the loop runs (the app may be in the background).
        ++state().framesRun;
        // A fixed clock moves before the loop runs, so the game reads the time this frame leads up
        // to. A real clock moves by itself.
        if (Clock::isFixed()) {
            Clock::advance(kFrameSeconds);
        }
        Director::getInstance()->mainLoop(static_cast<float>(kFrameSeconds));
    }
    if (i < n) {
        // Frames that draw nothing are quick enough that a count running to its end soon after
        // the signal looks the same from outside: the line says where it stopped.
        Log::write("headless: stopped by a signal at frame %llu, %d of %d frames run",
                   static_cast<unsigned long long>(state().framesRun), i, n);
    }
}

// One frame of a length the caller picks. Unlike frames(), it neither moves a fixed clock nor
// looks for a stop signal, so both are up to the caller; time() still counts it as one
// kFrameSeconds whatever dt is.
void Headless::frame(float dt) {
    ++state().framesRun;
    Director::getInstance()->mainLoop(dt);
}

// Rounded to the nearest frame at 60 a second: 0.5 runs 30 frames, 0.01 runs 1 and 0.005 runs
// none. Negative seconds count as 0.
void Headless::wait(double seconds) {
    frames(static_cast<int>(std::lround(std::max(0.0, seconds) * 60.0)));
}

void Headless::down(float x, float y) {
    events().queueTouch(EventDispatcher::TouchPhase::Began, kTouchId, {x, y});
}

void Headless::move(float x, float y) {
    events().queueTouch(EventDispatcher::TouchPhase::Moved, kTouchId, {x, y});
}

void Headless::up(float x, float y) {
    events().queueTouch(EventDispatcher::TouchPhase::Ended, kTouchId, {x, y});
}

// The frame in between makes the press and the release arrive in separate frames, as a finger's
// would. The whole tap takes two frames.
void Headless::tap(float x, float y) {
    down(x, y);
    frames(1);
    up(x, y);
    frames(1);
}

// Takes one frame for the press, one for each step and one for the release: 0.1 seconds gives 6
// steps and so 8 frames. From x 0 to 60, each step then moves 10 points.
void Headless::swipe(float x1, float y1, float x2, float y2, double seconds) {
    down(x1, y1);
    frames(1);
    // At least one step, so a swipe of 0 seconds still moves, in a single jump, and the division
    // below is never by zero.
    const int steps = std::max(1, static_cast<int>(std::lround(seconds * 60.0)));
    for (int i = 1; i <= steps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        move(x1 + (x2 - x1) * t, y1 + (y2 - y1) * t);
        frames(1);
    }
    up(x2, y2);
    frames(1);
}

// Stamped with virtual time, so the same script gives the same readings however fast it runs.
void Headless::accel(double x, double y, double z) {
    events().queueAcceleration({x, y, z, time()});
}

// Only the release is queued; no key press goes before it.
void Headless::keyBack() {
    events().queueKeyReleased(EventListenerKeyboard::kKeyBack);
}

// Without an application object the loop is stopped directly. Frames asked for afterwards still
// count in time() and still move a fixed clock.
void Headless::background() {
    if (Application* app = Application::getInstance()) {
        app->enterBackground();
    } else {
        Director::getInstance()->stopAnimation();
    }
}

void Headless::foreground() {
    if (Application* app = Application::getInstance()) {
        app->enterForeground();
    } else {
        Director::getInstance()->startAnimation();
    }
}

void Headless::resize(int width, int height) {
    const int w = std::clamp(width, 1, kMaxScreenSide);
    const int h = std::clamp(height, 1, kMaxScreenSide);
    if (View* view = Director::getInstance()->getView()) {
        // The view takes the new size before the application is told, so that what the application
        // does in response can read it from the view.
        view->setFrameSize({static_cast<float>(w), static_cast<float>(h)});
    }
    if (Application* app = Application::getInstance()) {
        app->applicationScreenSizeChanged(w, h);
    }
}

void Headless::safeArea(float top, float left, float bottom, float right) {
    if (View* view = Director::getInstance()->getView()) {
        view->setSafeAreaInsets({top, left, bottom, right});
    }
}

// Moves only the wall clock: no frame runs and time() stays where it was.
void Headless::clockAdvance(std::int64_t seconds) {
    if (!Clock::isFixed()) {
        Log::write("headless: the clock is not fixed; 'clock +%lld' ignored",
                   static_cast<long long>(seconds));
        return;
    }
    Clock::advance(static_cast<double>(seconds));
}

void Headless::clockSet(std::int64_t epoch) {
    if (!Clock::isFixed()) {
        // A real clock becomes a fixed one here, and from then on frames() moves it and
        // clockAdvance() works.
        Clock::useFixed(epoch);
        return;
    }
    Clock::set(epoch);
}

// A product of the count rather than a running sum, so rounding errors do not pile up over a long
// run.
double Headless::time() {
    return static_cast<double>(state().framesRun) * kFrameSeconds;
}

// One line of text without indentation. Bytes that are not valid UTF-8 are replaced in the output;
// the library's default would throw on them.
std::string Headless::dumpText() {
    return dump().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Parts that do not exist at the moment are written as null, so a reader finds the same built-in
// keys in each dump.
nlohmann::json Headless::dump() {
    Director* director = Director::getInstance();
    nlohmann::json out;
    out["frame"] = director->getTotalFrames();
    out["time"] = time();
    out["epoch"] = Clock::now();
    out["loop_running"] = director->isAnimationRunning();
    out["ended"] = director->isEnded();

    Scene* scene = director->getStageScene();
    TransitionScene* transition = director->getTransition();
    nlohmann::json sceneInfo;
    // The class name of the scene's first child, or null when there is no scene or it has no
    // children.
    sceneInfo["layer"] = scene && !scene->getChildren().empty()
                             ? nlohmann::json(scene->getChildren().front()->className())
                             : nullptr;
    sceneInfo["transition"] = transition ? nlohmann::json(transition->transitionName()) : nullptr;
    out["scene"] = std::move(sceneInfo);
    // What the screen shows of the canvas, in design points, so that a reader of the dump can tell
    // whether a node's "world" box lies where a player sees it.
    if (const View* view = director->getView()) {
        const auto rect = [](const Rect& r) {
            return nlohmann::json::array({r.minX(), r.minY(), r.size.width, r.size.height});
        };
        const Insets insets = view->getSafeAreaInsets();
        out["view"] = {{"screen", {view->getFrameSize().width, view->getFrameSize().height}},
                       {"scale", view->getScale()},
                       {"visible", rect(view->getVisibleRect())},
                       {"safe", rect(view->getSafeRect())},
                       {"insets", {insets.top, insets.left, insets.bottom, insets.right}}};
    } else {
        out["view"] = nullptr;
    }
    // How many times over the last drawn frame painted the screen, after what hid its own parts.
    // (A headless program draws only the frames it photographs, with its software renderer.)
    if (const Renderer* renderer = director->getRenderer() ? director->getRenderer() : state().benchRenderer) {
        // The Director's renderer counts first. With none attached, the bench renderer stands in,
        // so the coverage of a finished bench() can still be read.
        out["render"] = {{"coverage", renderer->coverageLastFrame()}};
    } else {
        out["render"] = nullptr;
    }
    out["tree"] = scene ? scene->dump() : nlohmann::json(nullptr);

    // A section named like a key set above replaces it, while "audio" and "log" are set below and
    // replace a section of that name.
    for (const auto& [name, section] : state().sections) {
        out[name] = section ? section() : nlohmann::json(nullptr);
    }
    if (RecordingAudioBackend* audio = RecordingAudioBackend::installed()) {
        out["audio"] = audio->toJson();
    } else {
        out["audio"] = nullptr;
    }
    out["log"] = Log::recent();
    return out;
}

bool Headless::dumpToFile(const std::string& path) {
    // Replaced whole or not at all: a reader never sees half a dump, a full disk is reported.
    if (!FileUtils::writeFileAtomically(path, dumpText() + "\n")) {
        Log::write("headless: cannot write the dump to '%s'", path.c_str());
        return false;
    }
    return true;
}

bool Headless::screenshot(const std::string& path) {
    if (!state().screenshotHook) {
        Log::write("headless: no renderer attached; screenshot '%s' skipped", path.c_str());
        return false;
    }
    if (!state().screenshotHook(path)) {
        Log::write("headless: screenshot '%s' failed", path.c_str());
        return false;
    }
    return true;
}

nlohmann::json Headless::BenchResult::toJson() const {
    return {{"frames", frames},
            {"ms_per_frame", msPerFrame},
            {"ms_median", msMedian},
            {"ms_worst", msWorst},
            {"budget_fraction", budgetFraction}};
}

// Draws n frames with the bench renderer and times them by the steady clock. The game really moves
// on by those frames. Nothing, with `why` set, when it cannot run or a signal stops it.
std::optional<Headless::BenchResult> Headless::bench(int n, std::string& why) {
    Director* director = Director::getInstance();
    Renderer* renderer = state().benchRenderer;
    if (n < 1 || n > kMaxBenchFrames) {
        why = "expects a frame count from 1 to " + std::to_string(kMaxBenchFrames);
        return std::nullopt;
    }
    if (!renderer) {
        why = "no software renderer to draw with";
        return std::nullopt;
    }
    if (director->isEnded() || !director->isAnimationRunning()) {
        why = "the frame loop is stopped (ended or in the background): nothing would be drawn";
        return std::nullopt;
    }
    // Put back on both ways out below; a new early return after this point must do so too.
    Renderer* const previous = director->getRenderer();
    director->setRenderer(renderer);
    std::vector<double> ms;
    ms.reserve(static_cast<std::size_t>(n));
    using ClockType = std::chrono::steady_clock;
    const ClockType::time_point begin = ClockType::now();
    ClockType::time_point last = begin;
    for (int i = 0; i < n; ++i) {
        // Checked before frames(1), which would return at once after a signal and leave an empty
        // frame among the times.
        if (StopSignals::received() != 0) {
            director->setRenderer(previous);
            why = "stopped by a signal after " + std::to_string(i) + " frames";
            return std::nullopt;
        }
        frames(1);
        const ClockType::time_point now = ClockType::now();
        ms.push_back(std::chrono::duration<double, std::milli>(now - last).count());
        // Each frame is timed from the end of the one before, so the times add up to the whole
        // span used for the mean.
        last = now;
    }
    director->setRenderer(previous);
    BenchResult r;
    r.frames = n;
    r.msPerFrame = std::chrono::duration<double, std::milli>(last - begin).count() / n;
    r.msWorst = *std::max_element(ms.begin(), ms.end());
    // Puts just the middle element in its place, leaving the rest unsorted. For an even n it is
    // the upper of the two middle times: 3, 9, 4 and 5 ms give a median of 5, a worst of 9 and a
    // mean of 5.25.
    std::nth_element(ms.begin(), ms.begin() + n / 2, ms.end());
    r.msMedian = ms[static_cast<std::size_t>(n / 2)];
    // 1.0 means that a frame took as long on average as the time it stands for; above that, the
    // game could not keep pace.
    r.budgetFraction = r.msPerFrame / (kFrameSeconds * 1000.0);
    return r;
}

void Headless::setBenchRenderer(Renderer* renderer) {
    state().benchRenderer = renderer;
}

// A known name keeps its place and gets the new function. An empty function is allowed and dumps
// as null.
void Headless::addDumpSection(const std::string& name, std::function<nlohmann::json()> section) {
    for (auto& entry : state().sections) {
        if (entry.first == name) {
            entry.second = std::move(section);
            return;
        }
    }
    state().sections.emplace_back(name, std::move(section));
}

// To be called before anything the section's function refers to goes away, since the next dump
// would call it. An unknown name changes nothing.
void Headless::removeDumpSection(const std::string& name) {
    std::erase_if(state().sections, [&](const auto& entry) { return entry.first == name; });
}

// An empty function detaches the hook; screenshot() then logs that no renderer is attached and
// returns false.
void Headless::setScreenshotHook(std::function<bool(const std::string&)> hook) {
    state().screenshotHook = std::move(hook);
}

} // namespace stage
