#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "stage/net/HttpRequest.h"
#include "stage/net/HttpResponse.h"

namespace stage {

/// The way to the HTTP client for code whose answers a session recording keeps. Passing, requests
/// go straight to the client. Recording, they go to the client too, and every answer is handed to
/// the recorder on the main thread just before its handler runs, so the recorder knows the frame it
/// arrived in. Replaying, nothing goes out: the recorded answers are served to the same requests
/// (counted in the order they were sent) and their handlers run in the frames the recorder saw.
class HttpTape {
public:
    /// One answer as a handler saw it.
    struct Answer {
        /// Which request it belongs to: 1 for the first one sent in the session, 2 for the next...
        std::uint64_t request = 0;
        std::string url;
        HttpResponse response;
    };
    using Recorder = std::function<void(const Answer&)>;

    /// Sends `request` the way the current mode says.
    static void send(HttpRequest request);

    /// Straight to the client (the start state, and what every mode change counts from).
    static void pass();
    /// Through the client, with every answer handed to `recorder` first.
    static void record(Recorder recorder);
    /// Nothing goes out; answers come from serve().
    static void replay();

    /// Replaying: queues `answer` for the main thread, where the handler of its request runs in the
    /// first step of the next frame. False (and nothing queued) when that request has not been
    /// sent, was answered already or asked for another address than the answer's, or when not
    /// replaying.
    static bool serve(const Answer& answer);

    /// Requests sent since the last mode change.
    static std::uint64_t sentCount();
    /// Replaying: requests sent that no answer was served to yet.
    static std::size_t waitingCount();
};

} // namespace stage
