#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "stage/net/HttpRequest.h"

namespace stage {

/// Asynchronous HTTP GET. A worker thread of its own does the transfers; every completion is handed
/// to the director's main-thread queue, so handlers run on the main thread in the first step of a
/// frame. Only http and https are spoken, for redirects too, and redirects are limited in number.
class HttpClient {
public:
    /// Time-outs and redirect limit of every transfer started after they are set.
    struct Limits {
        std::chrono::milliseconds connectTimeout{10000};
        std::chrono::milliseconds totalTimeout{30000};
        long maxRedirects = 5;
    };

    /// The one client.
    static HttpClient& getInstance();

    /// Queues `request` and returns at once; the worker starts with the first request.
    void send(HttpRequest request);

    void setLimits(const Limits& limits);
    Limits getLimits() const;

    /// Off, every request fails at once (in a later frame) without touching the network: for
    /// programs that run the game's handlers on made-up input, such as the fuzz targets.
    void setNetworkEnabled(bool enabled);

    /// Requests sent whose handler has not run (or been dropped) yet.
    std::size_t pendingCount() const;

    /// Stops the worker without waiting for slow servers: transfers in flight are abandoned and
    /// answers not yet delivered are dropped. A later send() starts a fresh worker.
    void shutdown();

    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

private:
    HttpClient();
    struct Worker;
    struct State;
    /// Queues `response` for the main thread, where it reaches the handler unless the client was
    /// shut down after `generation` or the request's owner is gone.
    static void answer(const std::shared_ptr<State>& state, std::uint64_t generation, HttpRequest request,
                       HttpResponse response);
    std::shared_ptr<State> state_;
};

} // namespace stage
