// The recording's player: the inputs, answers and clock readings of each recorded frame handed to
// a running game, the way the window hands them over (see RecordedInput::apply and
// Recording::play in Recording.h). It reads through the reader and may call the engine (the
// director, the events, the view), the headless back end, the HTTP tape and the log.
#include "RecordingFormat.h"
#include "stage/base/Clock.h"
#include "stage/base/Log.h"
#include "stage/headless/Headless.h"
#include "stage/headless/Recording.h"
#include "stage/headless/StopSignals.h"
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
    }
}

std::uint64_t Recording::play(std::optional<std::uint64_t> until) const {
    const std::uint64_t last = until ? std::min<std::uint64_t>(*until, frameCount) : frameCount;
    Application* app = Application::getInstance();
    Director* director = Director::getInstance();
    std::uint64_t played = 0;
    std::string error;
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
            case Record::Kind::Frame:
                Clock::set(r.clock);
                Headless::frame(r.dt);
                ++played;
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
    return played;
}

} // namespace stage
