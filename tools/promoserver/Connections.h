// The promotion server's connections: many of them are held while few workers answer.
//
// The library answers a request on the thread that reads it, so a client that sends half a request
// and then one byte at a time would hold a worker for as long as it likes, and a few dozen such
// clients would shut everyone else out. Here one thread reads every connection's requests as they
// come, each within its time-out, and only a request that has arrived whole goes to a worker, which
// parses, routes and answers it through the library from memory. What the client does not take
// at once waits in the connection, and the one thread sends it as the client takes more.
#pragma once
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace promo {

struct Limits {
    // A request's head must arrive whole within this time of the connection's start or of the
    // answer before it (an idle kept-alive connection is closed after it too)...
    std::chrono::milliseconds head{10000};
    // ...and its body within this time after the head.
    std::chrono::milliseconds body{10000};
    // A client that takes no byte of its answer for this long is dropped.
    std::chrono::milliseconds send{10000};
    std::size_t headBytes = 32 * 1024;
    std::size_t bodyBytes = 64 * 1024;
    std::size_t workers = 8;
    // Connections held at once (fewer where the process may open fewer files): a new one beyond
    // them closes the one that has waited longest for its request.
    std::size_t connections = 512;
    std::size_t requestsPerConnection = 100;
};

/// The library's routing and answers behind the connection loop above. Handlers are added as to
/// any httplib::Server; bind() and run() take the place of its own listening.
class Server : public httplib::Server {
public:
    Server();
    ~Server() override;

    /// Listens on `address` (a numeric address or a name of this machine) and `port`; false with
    /// the system's reason in `error` when it cannot.
    bool bind(const std::string& address, int port, std::string& error);
    /// Serves until stop(); false when the listening socket failed.
    bool run();
    /// Ends run() from any thread, at any time (before it started too).
    void stop();
    /// From a handler: `bytes` that its answer sends (through a content provider) are kept by
    /// reference while the client takes them, not copied.
    static void lend(std::shared_ptr<const std::string> bytes);

    Limits limits;

private:
    struct Loop;
    Loop* loop_ = nullptr;
    std::atomic<bool> stopping_{false};
    int wake_[2] = {-1, -1};
};

} // namespace promo
