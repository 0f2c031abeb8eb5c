#pragma once
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "stage/base/Types.h"

namespace stage {

class Application;
class Renderer;

/// Runs the game without a window: frames of exactly 1/60 s through the director (advancing a
/// fixed wall clock by the same time), scripted input in design points, and the state dump. The
/// script commands of the automation interface are both lines of text (runCommand) and the C++
/// calls below that scenario tests use.
class Headless {
public:
    static constexpr double kFrameSeconds = 1.0 / 60.0;
    /// The bounds of the script's numbers: far beyond any real use, and far enough from the limits
    /// of the clock's 64-bit seconds that no sum of them overflows.
    static constexpr std::int64_t kMaxFrames = 100'000'000;
    /// Frames drawn in software take milliseconds each and keep one timing each: an hour of them.
    static constexpr std::int64_t kMaxBenchFrames = 216'000;
    static constexpr double kMaxWaitSeconds = 1'000'000;
    static constexpr std::int64_t kMaxEpoch = 32'503'680'000;     // 3000-01-01
    static constexpr std::int64_t kMaxClockStep = 3'155'760'000; // a hundred years

    /// What a script does with a failing line (unknown, malformed, a file that cannot be written).
    enum class OnFailure {
        /// Stop there: a script file is a program, and what follows relies on what failed.
        Stop,
        /// Answer "error: line N: ..." on the output and go on: someone is typing or driving.
        Answer,
    };

    struct Options {
        /// Screen size in pixels (the view's frame).
        Size screen{768, 1024};
        /// Fixes the wall clock at this epoch when set (>= 0).
        std::int64_t epoch = -1;
    };

    /// What the usagi program asks of a headless run.
    struct RunOptions {
        Options options;
        /// Script file, "-" for standard input, empty for none.
        std::string script;
        /// Frames to run when there is no script (stops early when the game ends).
        int frames = 0;
    };

    /// The whole headless run of the program: launch, then the script (or the frames). Returns the
    /// process exit code: 0, or 1 when start-up fails, the script cannot be read or a line of a
    /// script file fails. Standard input ("-") answers failing lines and goes on.
    static int run(Application& app, const RunOptions& run);

    /// Makes the view for `options` and launches `app` (its start-up hook). False when it fails.
    static bool launch(Application& app, const Options& options);
    static bool launch(Application& app) { return launch(app, Options{}); }
    /// Sets up the view and clock without an application (engine tests).
    static void setUp(const Options& options);
    /// Forgets the runner's state and resets the director.
    static void reset();

    /// Runs `n` frames.
    static void frames(int n);
    /// Runs one frame of `dt` seconds without moving the wall clock (a replay sets it itself).
    static void frame(float dt);
    /// Runs round(seconds × 60) frames.
    static void wait(double seconds);
    /// Finger down at a design point, one frame, up there, one frame.
    static void tap(float x, float y);
    /// One touch phase each, dispatched in the next frame.
    static void down(float x, float y);
    static void move(float x, float y);
    static void up(float x, float y);
    /// Down, moves over `seconds` (one a frame), up.
    static void swipe(float x1, float y1, float x2, float y2, double seconds);
    /// One accelerometer reading (shake = 1.5, 0, 0).
    static void accel(double x, double y, double z);
    static void shake() { accel(1.5, 0, 0); }
    /// Release of the back key.
    static void keyBack();
    /// App lifecycle through the launched application.
    static void background();
    static void foreground();
    /// The screen becomes `width` × `height` pixels (a turn of the phone, a resized window), as a
    /// window back end reports it: the view follows and the application hears of it; the scenes
    /// are told at the start of the next frame.
    static void resize(int width, int height);
    /// The screen's unsafe edges (a notch, a gesture bar), in pixels.
    static void safeArea(float top, float left, float bottom, float right);
    /// The bounds of both: no screen is larger than this on either side.
    static constexpr int kMaxScreenSide = 16384;
    /// Moves a fixed wall clock by `seconds` / to `epoch` (a clock that is not fixed becomes fixed
    /// at `epoch`).
    static void clockAdvance(std::int64_t seconds);
    static void clockSet(std::int64_t epoch);

    /// Virtual seconds run (frames × 1/60, also while stopped).
    static double time();
    /// The state of the stage as one JSON object.
    static nlohmann::json dump();
    /// dump() as one line of JSON text. Text that is not UTF-8 (a log line quoting a damaged script
    /// line, say) is written with replacement characters instead of failing the whole dump.
    static std::string dumpText();
    /// Writes dump() to `path`, atomically; logs and answers false on failure.
    static bool dumpToFile(const std::string& path);
    /// Writes a PNG of the current frame through the installed hook.
    static bool screenshot(const std::string& path);

    /// What `bench` measured: wall time of whole frames (input, update, actions, drawing).
    struct BenchResult {
        int frames = 0;
        double msPerFrame = 0;
        double msMedian = 0;
        double msWorst = 0;
        /// msPerFrame over the 1/60 s a frame may take: 1.0 uses the whole budget.
        double budgetFraction = 0;
        nlohmann::json toJson() const;
    };
    /// Runs `n` frames (n >= 1) drawn with the bench renderer, whatever the run draws otherwise
    /// (a headless run draws only what it photographs), and puts the renderer back as it was.
    /// Null, with `why` set, when there is nothing to draw with or the frame loop is stopped,
    /// since a figure of frames that draw nothing would be a lie.
    static std::optional<BenchResult> bench(int n, std::string& why);
    /// The software renderer `bench` draws with (the drawing back end installs it); null for none.
    static void setBenchRenderer(Renderer* renderer);

    /// Adds a section to the dump, computed on each dump ("data", "settings", "calls", "ads").
    static void addDumpSection(const std::string& name, std::function<nlohmann::json()> section);
    static void removeDumpSection(const std::string& name);
    /// The screenshot writer of the drawing back end; answers false on failure.
    static void setScreenshotHook(std::function<bool(const std::string& path)> hook);

    /// Runs one script line; `out` receives dumps without file. False after "quit". A failing line
    /// is logged and, when `error` is given, described there (empty when the line worked).
    static bool runCommand(const std::string& line, std::ostream& out, std::string* error = nullptr);
    /// Runs lines until the end of `in` or "quit", each as soon as it is read. Returns the number
    /// of failing lines (at most 1 with OnFailure::Stop).
    static int runScript(std::istream& in, std::ostream& out, OnFailure onFailure = OnFailure::Stop);
};

} // namespace stage
