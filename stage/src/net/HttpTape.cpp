#include "stage/net/HttpTape.h"

#include <map>
#include <memory>
#include <utility>

#include "stage/base/Log.h"
#include "stage/net/HttpClient.h"
#include "stage/scene/Director.h"

namespace stage {

namespace {

enum class Mode { Pass, Record, Replay };

struct Tape {
    Mode mode = Mode::Pass;
    HttpTape::Recorder recorder;
    std::uint64_t sent = 0;
    std::map<std::uint64_t, HttpRequest> waiting;
    // Which recording a wrapped handler belongs to: an answer that arrives after its recording
    // ended reaches its handler but no longer the recorder, which may be gone.
    std::uint64_t session = 0;
};

Tape& tape() {
    static Tape t;
    return t;
}

void restart(Mode mode, HttpTape::Recorder recorder) {
    Tape& t = tape();
    t.mode = mode;
    t.recorder = std::move(recorder);
    t.sent = 0;
    t.waiting.clear();
    ++t.session;
}

} // namespace

void HttpTape::pass() {
    restart(Mode::Pass, nullptr);
}

void HttpTape::record(Recorder recorder) {
    restart(Mode::Record, std::move(recorder));
}

void HttpTape::replay() {
    restart(Mode::Replay, nullptr);
}

std::uint64_t HttpTape::sentCount() {
    return tape().sent;
}

std::size_t HttpTape::waitingCount() {
    return tape().waiting.size();
}

void HttpTape::send(HttpRequest request) {
    Tape& t = tape();
    const std::uint64_t number = ++t.sent;
    switch (t.mode) {
    case Mode::Pass:
        break;
    case Mode::Record:
        // Noted where the handler runs, not where the transfer ends: the worker finishes at its own
        // pace, the frame that hears the answer is what a replay must repeat.
        if (t.recorder) {
            request.onComplete = [recorder = t.recorder, session = t.session, number, url = request.url,
                                  handler = std::move(request.onComplete)](const HttpResponse& response) {
                if (tape().mode == Mode::Record && tape().session == session) {
                    recorder(Answer{number, url, response});
                }
                if (handler) {
                    handler(response);
                }
            };
        }
        break;
    case Mode::Replay:
        t.waiting.emplace(number, std::move(request));
        return;
    }
    HttpClient::getInstance().send(std::move(request));
}

bool HttpTape::serve(const Answer& answer) {
    Tape& t = tape();
    if (t.mode != Mode::Replay) {
        return false;
    }
    auto it = t.waiting.find(answer.request);
    if (it == t.waiting.end()) {
        return false;
    }
    if (it->second.url != answer.url) {
        // The game has gone another way than the recording: the answer to another address would
        // hand one document's bytes to the reader of another. The request stays unanswered.
        Log::write("replay: request %llu asks for %s, the recording answered %s; not served",
                   static_cast<unsigned long long>(answer.request), it->second.url.c_str(), answer.url.c_str());
        return false;
    }
    HttpRequest request = std::move(it->second);
    t.waiting.erase(it);
    // The same rule as the client's: the handler of an owner that is gone never runs.
    Director::getInstance()->performInMainThread([request = std::move(request), response = answer.response] {
        const std::shared_ptr<const void> keep = request.owner.lock();
        if (request.hasOwner && !keep) {
            return;
        }
        if (request.onComplete) {
            request.onComplete(response);
        }
    });
    return true;
}

} // namespace stage
