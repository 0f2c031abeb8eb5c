#include "stage/sdl/SdlPlatform.h"

#include <SDL_image.h>

#include <algorithm>
#include <cmath>

#include "stage/audio/AudioEngine.h"
#include "stage/base/Clock.h"
#include "stage/base/Log.h"
#include "stage/net/HttpTape.h"
#include "stage/events/Acceleration.h"
#include "stage/events/EventListenerKeyboard.h"
#include "stage/headless/Headless.h"
#include "stage/io/FileUtils.h"
#include "stage/render/View.h"
#include "stage/scene/Application.h"
#include "stage/scene/Director.h"
#include "stage/scene/EventDispatcher.h"
#include "stage/sdl/Screenshot.h"
#include "stage/sdl/SdlAudioBackend.h"
#include "stage/sdl/SdlRenderer.h"

namespace stage {

namespace {
constexpr int kMouseFinger = 0;
constexpr Size kDesign{768, 1024};

// The largest 3:4 window that fits the usable area of the first display.
void defaultWindowSize(int& w, int& h) {
    SDL_Rect usable{0, 0, 768, 1024};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) {
        usable = {0, 0, 768, 1024};
    }
    // Leave room for the title bar, which the usable bounds include on some desktops.
    const int maxH = std::max(240, usable.h - 40);
    h = std::min(maxH, usable.w * 4 / 3);
    w = h * 3 / 4;
}
} // namespace

SdlPlatform::SdlPlatform() = default;

SdlPlatform::~SdlPlatform() {
    close();
}

bool SdlPlatform::open(const Options& options) {
    // On a phone the log belongs in the system log (logcat), which SDL writes to.
    Log::setOutput([](const std::string& line) { SDL_Log("%s", line.c_str()); });
    SDL_SetHint(SDL_HINT_ANDROID_TRAP_BACK_BUTTON, "1");
    // The canvas is scaled to the window: filtered textures stay smooth at any size.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        Log::write("window: no display to open a window on (%s); run with --headless to play offscreen",
                   SDL_GetError());
        return false;
    }
    sdlStarted_ = true;
    // Without a display SDL falls back to drivers that show nothing: a window nobody can see is
    // not what was asked for. Whoever names such a driver on purpose gets it.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* chosen = SDL_getenv("SDL_VIDEODRIVER");
    if (driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0) &&
        !(chosen && SDL_strcasecmp(chosen, driver) == 0)) {
        Log::write("window: no display to open a window on (only SDL's '%s' video driver is left); run with "
                   "--headless to play offscreen",
                   driver);
        close();
        return false;
    }
    IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
    int w = options.width, h = options.height;
    if (w <= 0 || h <= 0) {
        defaultWindowSize(w, h);
    }
    window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) {
        Log::write("window: cannot open a window: %s", SDL_GetError());
        return false;
    }
    renderer_ = SdlRenderer::createForWindow(window_, kDesign);
    if (!renderer_) {
        return false;
    }
    insetsSource_ = options.screenInsets;

    Director* director = Director::getInstance();
    if (!director->getView()) {
        auto view = std::make_unique<View>(options.title, Size{static_cast<float>(w), static_cast<float>(h)});
        view->setDesignResolutionSize(kDesign.width, kDesign.height, ResolutionPolicy::NoBorder);
        director->setView(std::move(view));
    }
    renderer_->followDirectorView(true);
    director->setRenderer(renderer_.get());
    {
        int pw = 0, ph = 0;
        SDL_GetRendererOutputSize(renderer_->sdlRenderer(), &pw, &ph);
        Log::write("window: %d x %d (%d x %d pixels, %s renderer)", w, h, pw, ph,
                   renderer_->isSoftware() ? "software" : "GPU");
    }
    Screenshot::setDefault(renderer_.get());
    adoptDrawableSize();

    if (options.withSound) {
        openSound();
    }
    return true;
}

void SdlPlatform::openSound() {
    // The one place the sound device is opened; a window already playing through it keeps it.
    if (!dynamic_cast<SdlAudioBackend*>(&AudioEngine::backend())) {
        if (auto audio = SdlAudioBackend::open()) {
            AudioEngine::setBackend(std::move(audio));
        }
    }
}

void SdlPlatform::followAccelerometerSwitch() {
    // The sensor runs only while the game asks for readings: it costs battery on a phone.
    const bool wanted = Director::getInstance()->isAccelerometerEnabled();
    if (wanted && !accel_ && !sensorMissing_) {
        openSensor();
        sensorMissing_ = accel_ == nullptr;
    } else if (!wanted && accel_) {
        SDL_SensorClose(accel_);
        accel_ = nullptr;
    }
}

void SdlPlatform::openSensor() {
    if (!SDL_WasInit(SDL_INIT_SENSOR) && SDL_InitSubSystem(SDL_INIT_SENSOR) != 0) {
        return;
    }
    for (int i = 0; i < SDL_NumSensors(); ++i) {
        if (SDL_SensorGetDeviceType(i) == SDL_SENSOR_ACCEL) {
            accel_ = SDL_SensorOpen(i);
            if (accel_) {
                Log::write("window: accelerometer %s", SDL_SensorGetName(accel_));
            }
            return;
        }
    }
}

SDL_Rect SdlPlatform::gameArea() const {
    int pw = 0, ph = 0;
    SDL_GetRendererOutputSize(renderer_->sdlRenderer(), &pw, &ph);
    SDL_Rect area{0, 0, std::max(pw, 1), std::max(ph, 1)};
    // A screen taller than the canvas (a phone held upright, a tall window) is covered whole: the
    // view cuts off the canvas's sides, and the game lays out from what is visible. A wider one
    // would lose the meadow's top and bottom, so it gets the largest rectangle of the canvas's
    // shape, centred, with bars beside it.
    const double design = static_cast<double>(kDesign.width) / kDesign.height;
    if (keepWholeCanvas_ && static_cast<double>(area.w) / area.h > design) {
        area.w = std::max(1, static_cast<int>(std::lround(area.h * design)));
        area.x = (pw - area.w) / 2;
    }
    return area;
}

void SdlPlatform::adoptDrawableSize() {
    const SDL_Rect area = gameArea();
    // SDL resets the viewport whenever the window changes size; ours is set again right after.
    SDL_RenderSetViewport(renderer_->sdlRenderer(), &area);
    renderer_->setOutputSize(area.w, area.h);
    if (View* view = Director::getInstance()->getView()) {
        view->setFrameSize({static_cast<float>(area.w), static_cast<float>(area.h)});
        // A turn moves the cut-out to another edge; the host may not say so apart from the resize.
        readScreenInsets();
        applyInsets(*view);
    }
    if (app_) {
        app_->applicationScreenSizeChanged(area.w, area.h);
    }
}

void SdlPlatform::syncView() {
    // The game may install a view of its own during start-up; it must see the real pixel size.
    View* view = Director::getInstance()->getView();
    const SDL_Rect area = gameArea();
    const Size frame{static_cast<float>(area.w), static_cast<float>(area.h)};
    if (view && !(view->getFrameSize() == frame)) {
        view->setFrameSize(frame);
    }
    if (view) {
        applyInsets(*view);
    }
}

void SdlPlatform::setScreenInsets(float top, float left, float bottom, float right) {
    insetTop_ = top;
    insetLeft_ = left;
    insetBottom_ = bottom;
    insetRight_ = right;
    if (View* view = Director::getInstance()->getView(); view && window_ && renderer_) {
        applyInsets(*view);
    }
}

void SdlPlatform::readScreenInsets() {
    if (!insetsSource_.read || !window_ || !renderer_) {
        return;
    }
    const std::optional<Insets> pixels = insetsSource_.read();
    if (!pixels) {
        return;
    }
    int ww = 1, wh = 1, pw = 1, ph = 1;
    SDL_GetWindowSize(window_, &ww, &wh);
    SDL_GetRendererOutputSize(renderer_->sdlRenderer(), &pw, &ph);
    const Insets& p = *pixels;
    const bool finite =
        std::isfinite(p.top) && std::isfinite(p.left) && std::isfinite(p.bottom) && std::isfinite(p.right);
    if (!finite || std::min({p.top, p.left, p.bottom, p.right}) < 0 || p.top + p.bottom >= static_cast<float>(ph) ||
        p.left + p.right >= static_cast<float>(pw)) {
        // The game would have no room to lay out in; the insets it has are likelier right.
        Log::write("window: the screen's insets %g %g %g %g (top, left, bottom, right) leave nothing of its %d x "
                   "%d pixels; refused",
                   p.top, p.left, p.bottom, p.right, pw, ph);
        return;
    }
    // Kept in window coordinates, as a page's are, so that a later resize scales them anew.
    const float toWindowX = static_cast<float>(std::max(ww, 1)) / static_cast<float>(std::max(pw, 1));
    const float toWindowY = static_cast<float>(std::max(wh, 1)) / static_cast<float>(std::max(ph, 1));
    const float top = p.top * toWindowY, left = p.left * toWindowX, bottom = p.bottom * toWindowY,
                right = p.right * toWindowX;
    if (top != insetTop_ || left != insetLeft_ || bottom != insetBottom_ || right != insetRight_) {
        Log::write("window: safe insets %g %g %g %g pixels (top, left, bottom, right)", p.top, p.left, p.bottom,
                   p.right);
    }
    setScreenInsets(top, left, bottom, right);
}

void SdlPlatform::applyInsets(View& view) const {
    int ww = 1, wh = 1, pw = 1, ph = 1;
    SDL_GetWindowSize(window_, &ww, &wh);
    SDL_GetRendererOutputSize(renderer_->sdlRenderer(), &pw, &ph);
    const float sx = static_cast<float>(pw) / static_cast<float>(std::max(ww, 1));
    const float sy = static_cast<float>(ph) / static_cast<float>(std::max(wh, 1));
    // The bars beside a 3:4 area already keep it clear of what lies at the screen's sides. No edge
    // reaches further than across the whole area, whatever figure the host gave.
    const SDL_Rect area = gameArea();
    const auto reach = [](float inset, float scale, int bar, int side) {
        return std::min(std::max(0.0f, inset * scale - static_cast<float>(bar)), static_cast<float>(side));
    };
    const Insets before = view.getSafeAreaInsets();
    view.setSafeAreaInsets({reach(insetTop_, sy, area.y, area.h), reach(insetLeft_, sx, area.x, area.w),
                            reach(insetBottom_, sy, ph - area.y - area.h, area.h),
                            reach(insetRight_, sx, pw - area.x - area.w, area.w)});
    if (!(view.getSafeAreaInsets() == before)) {
        recordInsets(view.getSafeAreaInsets());
    }
}

void SdlPlatform::recordInsets(const Insets& insets) const {
    // A replay has no screen to ask: what the view took is an input of the frame that runs next.
    if (recorder_) {
        RecordedInput in;
        in.kind = RecordedInput::Kind::Insets;
        in.clock = Clock::now();
        in.insets = insets;
        recorder_->input(in);
    }
}

bool SdlPlatform::launch(Application& app) {
    app_ = &app;
    const bool ok = app.launch();
    syncView();
    return ok;
}

Vec2 SdlPlatform::windowToDesign(int x, int y) const {
    // With high DPI the drawable has more pixels than the window has coordinates.
    int ww = 1, wh = 1, pw = 1, ph = 1;
    SDL_GetWindowSize(window_, &ww, &wh);
    SDL_GetRendererOutputSize(renderer_->sdlRenderer(), &pw, &ph);
    const SDL_Rect area = gameArea();
    const float px =
        static_cast<float>(x) * static_cast<float>(pw) / static_cast<float>(std::max(ww, 1)) - static_cast<float>(area.x);
    const float py =
        static_cast<float>(y) * static_cast<float>(ph) / static_cast<float>(std::max(wh, 1)) - static_cast<float>(area.y);
    if (const View* view = Director::getInstance()->getView()) {
        return view->screenToDesign({px, py});
    }
    return renderer_->mapping().toDesign({px, py});
}

void SdlPlatform::deliver(RecordedInput input) {
    input.clock = Clock::now();
    if (recorder_) {
        recorder_->input(input);
    }
    input.apply(app_);
}

namespace {
RecordedInput touchInput(EventDispatcher::TouchPhase phase, Vec2 location) {
    RecordedInput in;
    in.kind = RecordedInput::Kind::Touch;
    in.phase = phase;
    in.touchId = kMouseFinger;
    in.location = location;
    return in;
}

RecordedInput keyInput(bool pressed, int code) {
    RecordedInput in;
    in.kind = pressed ? RecordedInput::Kind::KeyPressed : RecordedInput::Kind::KeyReleased;
    in.keyCode = code;
    return in;
}

RecordedInput accelInput(const Acceleration& reading) {
    RecordedInput in;
    in.kind = RecordedInput::Kind::Acceleration;
    in.reading = reading;
    return in;
}

RecordedInput plainInput(RecordedInput::Kind kind) {
    RecordedInput in;
    in.kind = kind;
    return in;
}
} // namespace

void SdlPlatform::goBackground() {
    if (background_) {
        return;
    }
    background_ = true;
    if (fingerDown_) {
        deliver(plainInput(RecordedInput::Kind::CancelTouches));
        fingerDown_ = false;
    }
    if (app_) {
        deliver(plainInput(RecordedInput::Kind::Background));
    }
}

void SdlPlatform::goForeground() {
    if (!background_) {
        return;
    }
    background_ = false;
    if (app_) {
        deliver(plainInput(RecordedInput::Kind::Foreground));
    }
}

void SdlPlatform::handleEvent(const SDL_Event& e) {
    using Phase = EventDispatcher::TouchPhase;
    switch (e.type) {
    case SDL_QUIT:
        quit_ = true;
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT && !fingerDown_) {
            fingerDown_ = true;
            lastFinger_ = windowToDesign(e.button.x, e.button.y);
            deliver(touchInput(Phase::Began, lastFinger_));
        }
        break;
    case SDL_MOUSEMOTION:
        if (fingerDown_) {
            lastFinger_ = windowToDesign(e.motion.x, e.motion.y);
            deliver(touchInput(Phase::Moved, lastFinger_));
        }
        break;
    case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT && fingerDown_) {
            fingerDown_ = false;
            deliver(touchInput(Phase::Ended, windowToDesign(e.button.x, e.button.y)));
        }
        break;
    case SDL_KEYDOWN:
        if (e.key.repeat) {
            break;
        }
        if (e.key.keysym.sym == SDLK_ESCAPE || e.key.keysym.sym == SDLK_AC_BACK) {
            deliver(keyInput(true, EventListenerKeyboard::kKeyBack));
        } else if (e.key.keysym.sym == SDLK_SPACE) {
            deliver(accelInput({1.5, 0, 0, 0}));
        }
        break;
    case SDL_KEYUP:
        if (e.key.keysym.sym == SDLK_ESCAPE || e.key.keysym.sym == SDLK_AC_BACK) {
            deliver(keyInput(false, EventListenerKeyboard::kKeyBack));
        }
        break;
    case SDL_SENSORUPDATE:
        if (accel_ && e.sensor.which == SDL_SensorGetInstanceID(accel_)) {
            // SDL reports m/s² away from the earth at rest, as the phone's own sensor does.
            deliver(accelInput(Acceleration::fromDevice(e.sensor.data[0], e.sensor.data[1], e.sensor.data[2])));
        }
        break;
    case SDL_APP_WILLENTERBACKGROUND:
        goBackground();
        break;
    case SDL_APP_WILLENTERFOREGROUND:
        goForeground();
        break;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_MINIMIZED:
            goBackground();
            break;
        case SDL_WINDOWEVENT_RESTORED:
            goForeground();
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            if (recorder_ && app_) {
                const SDL_Rect area = gameArea();
                RecordedInput resize = plainInput(RecordedInput::Kind::Resize);
                resize.clock = Clock::now();
                resize.width = area.w;
                resize.height = area.h;
                recorder_->input(resize);
            }
            adoptDrawableSize();
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // The button may come up in another window: the finger is taken away rather than left down.
            if (fingerDown_) {
                fingerDown_ = false;
                deliver(touchInput(Phase::Cancelled, lastFinger_));
            }
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
}

bool SdlPlatform::step(float dt) {
    if (recorder_ && recordSystemClock_) {
        // One reading for the whole frame, inputs included: what the recording says the game saw.
        Clock::set(Clock::systemNow());
    }
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        handleEvent(e);
    }
    // Before the frame, so that the director tells the scenes of the change at its start.
    if (insetsSource_.changed && insetsSource_.changed()) {
        readScreenInsets();
    }
    Director* director = Director::getInstance();
    syncView();
    followAccelerometerSwitch();
    if (quit_) {
        director->end();
    }
    if (director->isEnded()) {
        return false;
    }
    director->mainLoop(dt);
    if (recorder_) {
        recorder_->frame(dt, Clock::now());
        if (recorder_->nextFrame() % RecordingWriter::kCheckFrames == 1) {
            // Now and then, the state the frame left, for a replay to tell where it parted.
            recorder_->check(Recording::comparableDump());
        }
    }
    return !director->isEnded();
}

bool SdlPlatform::startRecording(RecordingWriter& recorder, const std::string& dir, const std::string& dataDir,
                                 RecordingStart start, std::string& error) {
    const SDL_Rect area = gameArea();
    start.width = area.w;
    start.height = area.h;
    recordSystemClock_ = !Clock::isFixed();
    start.epoch = recordSystemClock_ ? Clock::systemNow() : Clock::now();
    if (!recorder.open(dir, dataDir, start, error)) {
        return false;
    }
    if (recordSystemClock_) {
        // From here the clock moves only where the recording notes it.
        Clock::useFixed(start.epoch);
    }
    HttpTape::record([&recorder](const HttpTape::Answer& answer) { recorder.answer(answer); });
    setRecorder(&recorder);
    // A replay's screen starts with no unsafe edges; those the view holds already are told now.
    if (const View* view = Director::getInstance()->getView(); view && !(view->getSafeAreaInsets() == Insets{})) {
        recordInsets(view->getSafeAreaInsets());
    }
    return true;
}

void SdlPlatform::stopRecording() {
    if (!recorder_) {
        return;
    }
    setRecorder(nullptr);
    HttpTape::pass();
    if (recordSystemClock_) {
        Clock::useSystem();
    }
}

void SdlPlatform::close() {
    Director* director = Director::getInstance();
    if (renderer_) {
        if (director->getRenderer() == renderer_.get()) {
            director->setRenderer(nullptr);
        }
        Screenshot::setDefault(nullptr);
        renderer_.reset();
    }
    if (accel_) {
        SDL_SensorClose(accel_);
        accel_ = nullptr;
    }
    if (window_) {
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
    if (sdlStarted_) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_SENSOR);
        sdlStarted_ = false;
    }
    app_ = nullptr;
}

int SdlPlatform::run(Application& app, const Options& options) {
    SdlPlatform platform;
    if (!platform.open(options)) {
        return 1;
    }
    RecordingWriter recorder;
    if (!options.recordDir.empty()) {
        std::string error;
        // Asked only now that a window is open: a run that cannot open one leaves the player's
        // data directory alone.
        const std::string dataDir = FileUtils::getInstance().getWritablePath();
        if (!platform.startRecording(recorder, options.recordDir, dataDir, options.recordStart, error)) {
            Log::write("record: %s", error.c_str());
            return 1;
        }
        Log::write("record: recording the session into %s", options.recordDir.c_str());
    }
    struct Unrecord {
        SdlPlatform& platform;
        ~Unrecord() { platform.stopRecording(); }
    } unrecord{platform};
    if (!platform.launch(app)) {
        return 1;
    }
    Director* director = Director::getInstance();
    const double frequency = static_cast<double>(SDL_GetPerformanceFrequency());
    Uint64 last = SDL_GetPerformanceCounter();
    long frames = 0;
    while (options.frames < 0 || frames < options.frames) {
        const Uint64 now = SDL_GetPerformanceCounter();
        // A long stall (debugger, dragged window) must not fast-forward the game by seconds.
        const double dt = std::min(0.25, static_cast<double>(now - last) / frequency);
        last = now;
        if (platform.inBackground()) {
            SDL_Event e;
            if (SDL_WaitEventTimeout(&e, 100)) {
                if (recorder.isOpen()) {
                    Clock::set(Clock::systemNow());
                }
                platform.handleEvent(e);
            }
            if (platform.quitRequested() || director->isEnded()) {
                break;
            }
            last = SDL_GetPerformanceCounter();
            continue;
        }
        if (!platform.step(static_cast<float>(frames == 0 ? director->getAnimationInterval() : dt))) {
            break;
        }
        ++frames;
        // Vsync usually paces us; without it, sleep out the rest of the interval.
        const double spent = static_cast<double>(SDL_GetPerformanceCounter() - now) / frequency;
        const double rest = director->getAnimationInterval() - spent;
        if (rest > 0.002) {
            SDL_Delay(static_cast<Uint32>(rest * 1000));
        }
    }
    if (recorder.isOpen()) {
        if (platform.quitRequested()) {
            recorder.end();
        }
        // The state the window ended in, for comparing with the replay's; one that the recording
        // stopped short of is no state a replay can reach.
        if (!recorder.stopped()) {
            Recording::writeEndState(options.recordDir);
        }
    }
    platform.close();
    return 0;
}

} // namespace stage
