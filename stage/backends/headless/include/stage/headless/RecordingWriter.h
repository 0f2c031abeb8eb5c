#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "stage/base/Types.h"
#include "stage/events/Acceleration.h"
#include "stage/net/HttpTape.h"
#include "stage/render/View.h"
#include "stage/scene/EventDispatcher.h"

namespace stage {

class Application;

/// One thing that reached the engine from outside during a recorded session, as the platform
/// handed it over: touches are already in design points, resizes are the drawn area in pixels, and
/// the screen's unsafe edges (a notch, a gesture bar) are the insets the view took, in those pixels.
struct RecordedInput {
    enum class Kind {
        Touch,
        KeyPressed,
        KeyReleased,
        Acceleration,
        CancelTouches,
        Background,
        Foreground,
        Resize,
        Insets
    };
    Kind kind = Kind::Touch;
    /// The wall clock as the game read it when the input arrived.
    std::int64_t clock = 0;
    EventDispatcher::TouchPhase phase = EventDispatcher::TouchPhase::Began;
    int touchId = 0;
    Vec2 location;
    int keyCode = 0;
    Acceleration reading;
    int width = 0;
    int height = 0;
    Insets insets;

    /// Hands the input to the engine the way the window does (queued for the next frame, or at once
    /// for the app's lifecycle, the screen size and its insets). The window and a replay both go
    /// through here.
    void apply(Application* app) const;
};

/// What a recorded session started from.
struct RecordingStart {
    std::uint64_t seed = 0;
    /// The wall clock at start-up.
    std::int64_t epoch = 0;
    /// The drawn area of the window at start-up, in pixels.
    int width = 768;
    int height = 1024;
    /// The info document's address the session was given ("" for the build's own).
    std::string infoUrl;
};

/// Writes a session recording into a folder as the session goes: the start state first, then one
/// line per input, network answer, resources found pending, and frame. Each frame's lines are written when the frame ends, so
/// a session that crashes or is killed leaves a recording that is readable up to its last frame.
/// When something cannot be written (a full disk), the recording stops there, once: the session
/// file is cut back to its last whole frame and ends with a line saying why, the log says so once,
/// and the session goes on unrecorded. A recording given a bound (the page's, held in memory) stops
/// the same way when it would grow past it.
///
/// The folder: `session.jsonl` (one JSON object a line), `start/` (the data directory's files as
/// they were: the save, the settings, cached pictures) and `answers/N.body` (the body of the N-th
/// request's answer).
class RecordingWriter {
public:
    RecordingWriter() = default;
    ~RecordingWriter();
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;

    /// Whether a recording may go into `dir`: a folder that is missing or empty. False with `error`
    /// saying why, so that a session can refuse before it starts.
    static bool canRecordInto(const std::string& dir, std::string& error);
    /// Starts a recording in `dir`, which must be missing or empty, with a copy of the files of
    /// `dataDir`. False with `error` saying why.
    bool open(const std::string& dir, const std::string& dataDir, const RecordingStart& start, std::string& error);
    /// Keeps the whole recording (the start files, the answers' bodies and the session file) within
    /// `bytes`: an answer or frame that would take it past them stops the recording as a full disk
    /// does, with room kept for the line saying why. Set before open(); 0 (the default) leaves the
    /// disk as the only bound.
    void setBound(std::uint64_t bytes) { bound_ = bytes; }
    bool isOpen() const { return fd_ >= 0; }
    /// Something could not be written and the recording stopped after frame nextFrame() - 1.
    bool stopped() const { return stopped_; }
    /// Why it stopped ("" while it goes on).
    const std::string& stopReason() const { return stopReason_; }
    /// The bytes of the recording's files so far.
    std::uint64_t size() const { return filesBytes_ + static_cast<std::uint64_t>(whole_); }
    /// The folder of the recording.
    const std::string& dir() const { return dir_; }

    /// An input that arrived before the next frame.
    void input(const RecordedInput& input);
    /// A network answer heard in the frame that is running.
    void answer(const HttpTape::Answer& answer);
    /// The game asked in the frame that is running whether the resources of `group` were still on
    /// their way, and heard that they were.
    void pending(const std::string& group);
    /// What the game's state dump is before the next frame, noted now and then (every
    /// kCheckFrames frames) so that a replay can tell where it parted from the session.
    void check(const nlohmann::json& dump);
    static constexpr std::uint64_t kCheckFrames = 30;
    /// The frame that ran, with the length and the clock reading it was given; flushed.
    void frame(float dt, std::int64_t clock);
    /// The window was closed: the game ended after the last frame.
    void end();
    /// The number of the frame that runs next (1 for the first).
    std::uint64_t nextFrame() const { return frames_ + 1; }

private:
    // How many of the last frames may give their place to the line saying why the recording stopped.
    static constexpr std::size_t kKeptEnds = 4;
    // The room a bound keeps for the line saying why the recording stopped.
    static constexpr std::uint64_t kStopRoom = 1024;

    void line(const std::string& json);
    // Whether `more` bytes, beside the frame that runs, keep the recording within its bound.
    bool fits(std::uint64_t more) const;
    std::string overBound() const;
    // Writes the lines of the frame that ends; 0, or the error.
    int writePending();
    void stop(const std::string& why);
    void writeStop(const std::string& why, std::uint64_t oldest);

    int fd_ = -1;
    std::string dir_;
    // The lines of the frame that runs, written whole when it ends.
    std::string pending_;
    // The size of the session file up to the last whole frame, and after each of the last frames.
    long long whole_ = 0;
    long long wholeEnds_[kKeptEnds] = {};
    std::uint64_t frames_ = 0;
    bool stopped_ = false;
    std::string stopReason_;
    std::uint64_t bound_ = 0;
    // The bytes of the start files and the answers' bodies.
    std::uint64_t filesBytes_ = 0;
};

/// The 64-bit FNV-1a digest of `bytes` in hexadecimal, which a recording keeps for each file it
/// refers to so that a damaged or exchanged file is noticed.
std::string recordingDigest(const std::string& bytes);

} // namespace stage
