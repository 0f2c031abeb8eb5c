// The recording's player: the inputs, answers and clock readings of each recorded frame handed to
// a running game, the way the window hands them over (see RecordedInput::apply and
// Recording::play in Recording.h). It reads through the reader and may call the engine (the
// director, the events, the view), the headless back end, the HTTP tape and the log.
#include <cstdio>

#include "RecordingFormat.h"
#include "stage/base/Clock.h"
#include "stage/base/Log.h"
#include "stage/headless/Headless.h"
#include "stage/headless/Recording.h"
#include "stage/headless/StopSignals.h"
#include "stage/io/FileUtils.h"
#include "stage/render/View.h"
#include "stage/scene/Application.h"
#include "stage/scene/Director.h"

namespace stage {

using recording::Record;

void RecordedInput::apply(Application* app) const {
    Director* director = Director::getInstance();
    EventDispatcher* events = director->getEventDispatcher();
    switch (kind) {
    case Kind::Touch:
        events->queueTouch(phase, touchId, location);
        break;
    case Kind::KeyPressed:
        events->queueKeyPressed(keyCode);
        break;
    case Kind::KeyReleased:
        events->queueKeyReleased(keyCode);
        break;
    case Kind::Acceleration:
        events->queueAcceleration(reading);
        break;
    case Kind::CancelTouches:
        events->cancelAllTouches();
        break;
    case Kind::Background:
        if (app) {
            app->enterBackground();
        }
        break;
    case Kind::Foreground:
        if (app) {
            app->enterForeground();
        }
        break;
    case Kind::Resize:
        if (View* view = director->getView()) {
            view->setFrameSize({static_cast<float>(width), static_cast<float>(height)});
        }
        if (app) {
            app->applicationScreenSizeChanged(width, height);
        }
        break;
    case Kind::Insets:
        if (View* view = director->getView()) {
            view->setSafeAreaInsets(insets);
        }
        break;
    }
}

// The platform's answers about resources on their way, as the recording holds them: during a frame,
// each question about a group the recording found pending in that frame hears "pending" once; any
// other hears what a desktop always says, that everything is there.
class Recording::ResourceAnswers {
public:
    ResourceAnswers() : saved_(FileUtils::getInstance().resourcesPendingCheck()) {
        FileUtils::getInstance().setResourcesPendingCheck([this](const std::string& group) { return take(group); });
    }
    ~ResourceAnswers() { FileUtils::getInstance().setResourcesPendingCheck(saved_); }
    ResourceAnswers(const ResourceAnswers&) = delete;
    ResourceAnswers& operator=(const ResourceAnswers&) = delete;

    void add(const std::string& group) { groups_.push_back(group); }
    // The frame is over: what it did not ask about is a place where the replay parted.
    void frameOver(std::uint64_t frame) {
        if (!groups_.empty()) {
            Log::write("replay: frame %llu: the recording found resources pending (%s) where the game did not ask",
                       static_cast<unsigned long long>(frame), groups_.front().c_str());
        }
        groups_.clear();
    }
    // Whether the first frame's answers are in already (they were heard before the game launched).
    bool firstFrameHeard = false;

private:
    bool take(const std::string& group) {
        for (auto it = groups_.begin(); it != groups_.end(); ++it) {
            if (*it == group) {
                groups_.erase(it);
                return true;
            }
        }
        return false;
    }

    std::function<bool(const std::string&)> saved_;
    std::vector<std::string> groups_;
};

namespace {

// Where a replay parts from its session: the state is compared at each of the recording's checks,
// and the first that differs is told, once, with what differs and the inputs since the check
// before it, the last one the replay still agreed with.
class Parting {
public:
    void input(std::uint64_t frame, const RecordedInput& in) {
        if (since_.size() < kKeptInputs) {
            since_.push_back("frame " + std::to_string(frame) + " " + describe(in));
        } else {
            ++untold_;
        }
    }
    void check(std::uint64_t played, const nlohmann::json& recorded) {
        if (parted_) {
            return;
        }
        const nlohmann::json mine = recording::checkOf(Recording::comparableDump());
        if (mine == recorded) {
            agreed_ = played;
            since_.clear();
            untold_ = 0;
            return;
        }
        parted_ = true;
        std::string what;
        const nlohmann::json a = recorded["data"].is_object() ? recorded["data"] : nlohmann::json::object();
        const nlohmann::json& b = mine["data"];
        if (recorded["data"] != b) {
            std::string keys;
            for (const auto& [key, value] : a.items()) {
                const nlohmann::json other = b.is_object() ? b.value(key, nlohmann::json()) : nlohmann::json();
                if (other != value) {
                    keys += (keys.empty() ? "" : ", ") + key + " " + value.dump() + " in the session, " + other.dump() +
                            " in the replay";
                }
            }
            what += "the progress (" + (keys.empty() ? std::string("its keys") : keys) + ")";
        }
        if (recorded["scene"] != mine["scene"]) {
            what += (what.empty() ? "" : "; ") + std::string("the scene (") + recorded["scene"].dump() +
                    " in the session, " + mine["scene"].dump() + " in the replay)";
        }
        std::string parts;
        for (const auto& [part, digest] : recorded["digests"].items()) {
            if (mine["digests"].value(part, nlohmann::json()) != digest) {
                parts += (parts.empty() ? "" : ", ") + part;
            }
        }
        if (!parts.empty()) {
            what += (what.empty() ? "" : "; ") + std::string("the dump's ") + parts;
        }
        std::string inputs;
        for (const std::string& i : since_) {
            inputs += (inputs.empty() ? "" : "; ") + i;
        }
        if (untold_) {
            inputs += " and " + std::to_string(untold_) + " more";
        }
        Log::write("replay: parted from the session between frame %llu and frame %llu: after frame %llu it differs in %s; "
                   "the inputs between: %s",
                   static_cast<unsigned long long>(agreed_), static_cast<unsigned long long>(played),
                   static_cast<unsigned long long>(played), what.c_str(), inputs.empty() ? "none" : inputs.c_str());
    }
    bool parted() const { return parted_; }

private:
    static constexpr std::size_t kKeptInputs = 12;

    static std::string describe(const RecordedInput& in) {
        using Kind = RecordedInput::Kind;
        using Phase = EventDispatcher::TouchPhase;
        char text[160];
        switch (in.kind) {
        case Kind::Touch: {
            const char* phase = in.phase == Phase::Began  ? "began"
                                : in.phase == Phase::Moved ? "moved"
                                : in.phase == Phase::Ended ? "ended"
                                                           : "cancelled";
            std::snprintf(text, sizeof text, "touch %s at (%.1f, %.1f)", phase, in.location.x, in.location.y);
            break;
        }
        case Kind::KeyPressed:
        case Kind::KeyReleased:
            std::snprintf(text, sizeof text, "key %d %s", in.keyCode, in.kind == Kind::KeyPressed ? "down" : "up");
            break;
        case Kind::Acceleration:
            std::snprintf(text, sizeof text, "motion (%.2f, %.2f, %.2f)", in.reading.x, in.reading.y, in.reading.z);
            break;
        case Kind::Resize:
            std::snprintf(text, sizeof text, "screen %d x %d", in.width, in.height);
            break;
        case Kind::Insets:
            std::snprintf(text, sizeof text, "unsafe edges %.0f %.0f %.0f %.0f (top left bottom right)",
                          in.insets.top, in.insets.left, in.insets.bottom, in.insets.right);
            break;
        case Kind::CancelTouches:
            return "touches cancelled";
        case Kind::Background:
            return "to the background";
        case Kind::Foreground:
            return "to the foreground";
        }
        return text;
    }

    std::vector<std::string> since_;
    std::size_t untold_ = 0;
    std::uint64_t agreed_ = 0;
    bool parted_ = false;
};

} // namespace

namespace {

void nameDataDirectory(nlohmann::json& j, const std::string& dataDir) {
    if (j.is_string()) {
        const std::string& text = j.get_ref<const std::string&>();
        if (!dataDir.empty() && text.compare(0, dataDir.size(), dataDir) == 0) {
            j = "data:" + text.substr(dataDir.size());
        }
    } else if (j.is_structured()) {
        for (nlohmann::json& part : j) {
            nameDataDirectory(part, dataDir);
        }
    }
}

} // namespace

nlohmann::json Recording::comparableDump() {
    nlohmann::json dump = Headless::dump();
    nameDataDirectory(dump, FileUtils::getInstance().getWritablePath());
    return dump;
}

bool Recording::writeEndState(const std::string& dir) {
    const std::string path = dir + "/" + recording::kEndStateFile;
    if (!FileUtils::writeFileAtomically(
            path, comparableDump().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n")) {
        Log::write("record: cannot write the end state to '%s'", path.c_str());
        return false;
    }
    return true;
}

std::uint64_t Recording::play(std::optional<std::uint64_t> until) const {
    const std::uint64_t last = until ? std::min<std::uint64_t>(*until, frameCount) : frameCount;
    Application* app = Application::getInstance();
    Director* director = Director::getInstance();
    std::uint64_t played = 0;
    std::string error;
    if (!answers_) {
        answers_ = std::make_shared<ResourceAnswers>();
    }
    ResourceAnswers& pending = *answers_;
    Parting parting;
    if (const std::string changed = changedSinceLoaded(); !changed.empty()) {
        Log::write("replay: %s", changed.c_str());
    }
    // The inputs and answers of a frame go to the game as their lines are read, in the order they
    // came in; the frame runs when its own line is read.
    const bool whole = readAgain(
        [&](Record& r) {
            // A stop asked for by a signal ends the replay after the frame that is running, as it
            // ends a script's wait.
            if (director->isEnded() || StopSignals::received() != 0) {
                return false;
            }
            switch (r.kind) {
            case Record::Kind::Input:
                Clock::set(r.input.clock);
                r.input.apply(app);
                parting.input(played + 1, r.input);
                break;
            case Record::Kind::Check:
                parting.check(played, r.check);
                break;
            case Record::Kind::Answer:
                if (!HttpTape::serve(r.answer)) {
                    Log::write(
                        "replay: frame %llu answers request %llu (%s), which the game has not sent, or sent "
                        "elsewhere",
                        static_cast<unsigned long long>(played + 1),
                        static_cast<unsigned long long>(r.answer.request), r.answer.url.c_str());
                }
                break;
            case Record::Kind::Pending:
                if (played > 0 || !pending.firstFrameHeard) {
                    pending.add(r.group);
                }
                break;
            case Record::Kind::Frame:
                Clock::set(r.clock);
                Headless::frame(r.dt);
                ++played;
                pending.frameOver(played);
                break;
            default:
                break;
            }
            return played < last;
        },
        error);
    if (!whole) {
        Log::write(
            "replay: %s; the recording changed since it was checked, and the replay stops after frame %llu",
            error.c_str(), static_cast<unsigned long long>(played));
    }
    if (ended && played == frameCount) {
        director->end();
    }
    // What follows the replay (a script) hears the desktop's answers again.
    answers_.reset();
    return played;
}

void Recording::answerResourcesFromTheStart() const {
    answers_ = std::make_shared<ResourceAnswers>();
    // The first frame's answers, those its start-up heard among them, are read before it runs.
    std::string error;
    readAgain(
        [this](Record& r) {
            if (r.kind == Record::Kind::Pending) {
                answers_->add(r.group);
            }
            return r.kind != Record::Kind::Frame;
        },
        error);
    answers_->firstFrameHeard = true;
}

} // namespace stage
