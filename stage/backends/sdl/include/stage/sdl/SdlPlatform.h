#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <SDL.h>

#include "stage/base/Types.h"
#include "stage/headless/Recording.h"
#include "stage/render/View.h"

namespace stage {

class Application;
class SdlRenderer;
class RecordingWriter;
class View;

/// The desktop (and Android) back end: a resizable high-DPI window, the GPU renderer where there
/// is one, the frame loop at the director's interval, and the input mapping — the mouse is one
/// finger, Escape and the Android back key are the back key (code 6), Space is one shake, the
/// accelerometer is read where the device has one, minimising and restoring the window send the
/// app to the background and back, closing the window ends the game.
class SdlPlatform {
public:
    /// A host that tells the screen's insets when asked (a phone's activity): `read` gives them in
    /// the drawable's pixels, or nothing when the host cannot tell (the insets then stay as they
    /// are); `changed` answers true once after the host has new ones. Both run on the game's thread.
    struct InsetsSource {
        std::function<std::optional<Insets>()> read;
        std::function<bool()> changed;
    };

    struct Options {
        std::string title = "usagi";
        /// Window size in screen coordinates; zero picks the largest 3:4 size that fits the
        /// display's usable area.
        int width = 0;
        int height = 0;
        /// Stop after this many frames (tests, benchmarks); negative runs until quit.
        long frames = -1;
        /// A window wider than 3:4 shows the game in its largest 3:4 rectangle, with bars beside
        /// it, so that a resized desktop window never cuts off the meadow; a taller one is covered
        /// whole, as a phone held upright is. A phone's screen always shows the canvas as the
        /// view's policy fits it (covering the screen).
#ifdef __ANDROID__
        bool keepWholeCanvas = false;
#else
        bool keepWholeCanvas = true;
#endif
        /// Records the session into this folder when set (it must be missing or empty): the
        /// files of the writable directory as they are at start, every input with its frame, every frame's
        /// length and clock reading, and the network answers (see RecordingWriter). The wall clock
        /// is then read once per frame, so that every read in a frame agrees with what is recorded.
        std::string recordDir;
        /// The seed and the info address of the session, kept in the recording.
        RecordingStart recordStart;
        /// Asked at start, after every size change and, when it says they changed, before the next
        /// frame. Empty where the host passes its insets itself (setScreenInsets) or has none.
        InsetsSource screenInsets;
        /// Opens the sound device with the window. A web page opens it with openSound() in a task
        /// of its own, since every task of its start-up keeps the page from answering meanwhile.
        bool withSound = true;
    };

    /// Opens the window, launches `app` and runs frames until the window closes or the game ends.
    /// Returns the process exit code (non-zero when the window or the app could not start).
    static int run(Application& app, const Options& options);

    SdlPlatform();
    ~SdlPlatform();
    SdlPlatform(const SdlPlatform&) = delete;
    SdlPlatform& operator=(const SdlPlatform&) = delete;

    /// Creates the window and the renderer and installs them (view, renderer, screenshots, audio
    /// device when there is one). False, with a log line, when there is no display (SDL's offscreen
    /// and dummy drivers count as none unless SDL_VIDEODRIVER names them).
    bool open(const Options& options);
    /// Opens the sound device (once; a window already playing through it keeps it). Without one
    /// the game plays silently.
    void openSound();
    /// Launches `app` (its start-up hook runs the first scene).
    bool launch(Application& app);
    /// Handles pending window events, then runs one frame of `dt` seconds unless the loop is
    /// stopped. False once the game should end (window closed, director ended).
    bool step(float dt);
    /// Handles one SDL event (what step() does for each pending event).
    void handleEvent(const SDL_Event& event);
    /// Records into `recorder` from now on (null stops); the platform does not own it.
    void setRecorder(RecordingWriter* recorder) { recorder_ = recorder; }
    /// Starts recording the session into `recorder` in the folder `dir` with the files of
    /// `dataDir` as its start: the drawn area and the clock now go into `start`, every answer of
    /// the HTTP tape and every input into the recording, and the clock is read once per frame (a
    /// clock fixed already, as a comparison's, stays so and is recorded as it goes). False with
    /// `error` saying why when the recording cannot start; the session goes on unrecorded.
    bool startRecording(RecordingWriter& recorder, const std::string& dir, const std::string& dataDir,
                        RecordingStart start, std::string& error);
    /// Records no more: the tape passes and the clock is the system's again (when it was before).
    void stopRecording();
    /// Hands an input to the engine, and to the recording first when there is one. The window's
    /// events come through here, and so do the readings a web page hands over.
    void deliver(RecordedInput input);
    /// Closes the window; the engine keeps no pointer to it afterwards.
    void close();

    SDL_Window* window() const { return window_; }
    SdlRenderer* renderer() const { return renderer_.get(); }
    /// A window position (screen coordinates, y down) as a design point.
    Vec2 windowToDesign(int x, int y) const;
    /// True once SDL_QUIT arrived.
    bool quitRequested() const { return quit_; }
    /// True while the app is in the background.
    bool inBackground() const { return background_; }

    /// Where the game is drawn in the drawable, in pixels: all of it, or its 3:4 middle.
    SDL_Rect gameArea() const;
    /// The screen's unsafe edges (a notch, rounded corners, a gesture bar) in window coordinates
    /// (CSS pixels in a page), as the host reports them; the view gets what of them reaches into
    /// the game's area, in pixels. Kept across resizes: a host reports them again when they change.
    void setScreenInsets(float top, float left, float bottom, float right);

private:
    /// Takes the insets source's answer, unless it leaves nothing of the screen.
    void readScreenInsets();
    void adoptDrawableSize();
    void syncView();
    /// The screen's insets as they fall on the game's area, in its pixels.
    void applyInsets(View& view) const;
    // Notes the insets the view took in the recording, when there is one.
    void recordInsets(const Insets& insets) const;
    void openSensor();
    void followAccelerometerSwitch();
    void goBackground();
    void goForeground();

    SDL_Window* window_ = nullptr;
    std::unique_ptr<SdlRenderer> renderer_;
    SDL_Sensor* accel_ = nullptr;
    Application* app_ = nullptr;
    RecordingWriter* recorder_ = nullptr;
    // The recording reads the system clock once a frame (false while it records a clock fixed
    // before it started).
    bool recordSystemClock_ = true;
    bool quit_ = false;
    bool background_ = false;
    bool fingerDown_ = false;
    Vec2 lastFinger_;
    bool sdlStarted_ = false;
    bool sensorMissing_ = false;
    bool keepWholeCanvas_ = true;
    float insetTop_ = 0, insetLeft_ = 0, insetBottom_ = 0, insetRight_ = 0;
    InsetsSource insetsSource_;
};

} // namespace stage
