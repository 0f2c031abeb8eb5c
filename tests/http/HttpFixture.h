#pragma once
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "GameFixture.h"
#include "services/RecordingServices.h"
#include "stage/net/HttpClient.h"

/// A real HTTP server on 127.0.0.1 and a free port, for as long as the object lives. Counts the
/// requests by path and keeps the header lines of the last one.
class TestServer {
public:
    TestServer() {
        // One request a connection: a kept-alive connection would hold stop() for its whole time-out.
        server_.set_keep_alive_max_count(1);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~TestServer() {
        server_.stop();
        thread_.join();
    }

    /// Answers GET `path` with `body` of `type` and `status`; serving a path again replaces its answer.
    void serve(const std::string& path, std::string body, const std::string& type = "application/json",
               int status = 200) {
        handle(path, [body = std::move(body), type, status](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, type.c_str());
        });
    }
    /// Answers GET `path` through `fn`, counting it like the others.
    void handle(const std::string& path,
                std::function<void(const httplib::Request&, httplib::Response&)> fn) {
        const std::lock_guard lock(mutex_);
        const bool known = handlers_.count(path) != 0;
        handlers_[path] = std::move(fn);
        if (known) {
            return;
        }
        server_.Get(path, [this, path](const httplib::Request& req, httplib::Response& res) {
            std::function<void(const httplib::Request&, httplib::Response&)> fn;
            {
                const std::lock_guard lock(mutex_);
                fn = handlers_[path];
            }
            note(req);
            fn(req, res);
        });
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int hits(const std::string& path) const {
        const std::lock_guard lock(mutex_);
        const auto it = hits_.find(path);
        return it == hits_.end() ? 0 : it->second;
    }
    int totalHits() const {
        const std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& [path, count] : hits_) {
            n += count;
        }
        return n;
    }
    std::string lastHeader(const std::string& name) const {
        const std::lock_guard lock(mutex_);
        const auto it = lastHeaders_.find(name);
        return it == lastHeaders_.end() ? std::string() : it->second;
    }

private:
    void note(const httplib::Request& req) {
        const std::lock_guard lock(mutex_);
        ++hits_[req.path];
        lastHeaders_.clear();
        for (const auto& [k, v] : req.headers) {
            lastHeaders_[k] = v;
        }
    }

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, int> hits_;
    std::map<std::string, std::function<void(const httplib::Request&, httplib::Response&)>> handlers_;
    std::map<std::string, std::string> lastHeaders_;
};

/// A socket that listens and never accepts: the kernel completes the connection, nobody answers.
class SilentServer {
public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 8);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~SilentServer() { ::close(fd_); }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

/// A port on which nothing listens (bound once to find it, then closed).
inline std::string refusedUrl(const std::string& path) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + path;
}

/// The game's world headless, with recording native services and the client's usual limits; the
/// client is shut down after each test so nothing of one test reaches the next.
class HttpFixture : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        services_ = &usagi::Services::emplace<usagi::RecordingServices>();
        stage::HttpClient::getInstance().setLimits({});
    }
    void TearDown() override {
        stage::HttpClient::getInstance().shutdown();
        stage::HttpClient::getInstance().setLimits({});
        DataManager::setInfoUrl("http://127.0.0.1:1/info.php");
        usagi::Services::install(nullptr);
        GameFixture::TearDown();
    }

    /// Runs frames until `done` holds, giving the worker a moment of real time between them; the
    /// number of frames run, or -1 when `maxFrames` passed first.
    static int framesUntil(const std::function<bool()>& done, int maxFrames = 4000) {
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) {
                return i;
            }
            stage::Headless::frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done() ? maxFrames : -1;
    }
    /// Runs frames until every request sent has been answered.
    static bool settle() {
        return framesUntil([] { return stage::HttpClient::getInstance().pendingCount() == 0; }) >= 0;
    }

    usagi::RecordingServices* services_ = nullptr;
};
