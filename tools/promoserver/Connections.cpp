#include "Connections.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace promo {
namespace {

using Clock = std::chrono::steady_clock;

std::string lower(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

std::string trim(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

void addressOf(const sockaddr_storage& addr, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = "";
    if (addr.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(addr);
        ::inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
        port = ntohs(a.sin6_port);
    } else {
        const auto& a = reinterpret_cast<const sockaddr_in&>(addr);
        ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        port = ntohs(a.sin_port);
    }
    ip = text;
}

/// A piece of an answer still to send: bytes of their owner (a copy, or a file lent whole).
struct Piece {
    std::shared_ptr<const std::string> owner;
    const char* data;
    size_t size;
};

struct Connection {
    int fd = -1;
    std::string in;             // read and not yet answered: the request being read, perhaps the next
    std::deque<Piece> out;      // the answer the client has not taken yet
    Clock::time_point since;    // when the wait for the current request began
    Clock::time_point deadline; // for its head, then for its body; for the client to take more
    bool headDone = false;
    size_t headEnd = 0;
    size_t bodyLength = 0;
    size_t answered = 0;
    bool keep = true;
    bool ended = false; // the client sent its last byte
    bool failed = false;
    std::string remoteIp, localIp;
    int remotePort = 0, localPort = 0;

    bool sending() const { return !out.empty(); }

    // Sends what the socket takes now; how many bytes that was (see `failed` for an error).
    size_t flush() {
        size_t sent = 0;
        while (!failed && !out.empty()) {
            Piece& p = out.front();
            const ssize_t n = ::send(fd, p.data, p.size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += static_cast<size_t>(n);
                p.data += n;
                p.size -= static_cast<size_t>(n);
                if (p.size == 0) {
                    out.pop_front();
                }
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            } else {
                failed = true;
            }
        }
        return sent;
    }
};

/// One request that arrived whole, as the library reads it. Its answer goes to the client as far
/// as the socket takes it at once; the rest waits in the connection, for the loop to send when the
/// client takes more, so that a client that reads slowly holds no worker either. Bytes of a lent
/// file wait as a reference to it, not as a copy.
class RequestStream : public httplib::Stream {
public:
    RequestStream(Connection& c, const std::string& request) : c_(c), request_(request) {}

    bool is_readable() const override { return at_ < request_.size(); }
    bool is_writable() const override { return !c_.failed; }
    ssize_t read(char* ptr, size_t size) override {
        const size_t n = std::min(size, request_.size() - at_);
        std::memcpy(ptr, request_.data() + at_, n);
        at_ += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* ptr, size_t size) override {
        if (c_.failed) {
            return -1;
        }
        size_t sent = 0;
        if (c_.out.empty()) {
            while (sent < size) {
                const ssize_t n = ::send(c_.fd, ptr + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) {
                    sent += static_cast<size_t>(n);
                } else if (n < 0 && errno == EINTR) {
                    continue;
                } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    break;
                } else {
                    c_.failed = true;
                    return -1;
                }
            }
        }
        if (sent < size) {
            keep(ptr + sent, size - sent);
        }
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = c_.remoteIp;
        port = c_.remotePort;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = c_.localIp;
        port = c_.localPort;
    }
    socket_t socket() const override { return c_.fd; }

    void lend(std::shared_ptr<const std::string> bytes) { lent_.push_back(std::move(bytes)); }

private:
    void keep(const char* ptr, size_t size) {
        for (const auto& bytes : lent_) {
            if (ptr >= bytes->data() && ptr + size <= bytes->data() + bytes->size()) {
                c_.out.push_back({bytes, ptr, size});
                return;
            }
        }
        auto copy = std::make_shared<const std::string>(ptr, size);
        c_.out.push_back({copy, copy->data(), copy->size()});
    }

    Connection& c_;
    const std::string& request_;
    size_t at_ = 0;
    std::vector<std::shared_ptr<const std::string>> lent_;
};

// The stream of the answer this thread is making, for lend().
thread_local RequestStream* current = nullptr;

// The answers the loop gives itself, for requests it will not hand to the library.
const char* const kTimedOut = "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
const char* const kHeadTooLarge =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
const char* const kBodyTooLarge = "HTTP/1.1 413 Payload Too Large\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
const char* const kLengthRequired = "HTTP/1.1 411 Length Required\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
const char* const kBadRequest = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
const char* const kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// Splits a head's field line into its lower-case name and its value; false for a line without one.
bool field(const std::string& head, size_t at, size_t eol, std::string& name, std::string& value) {
    const size_t colon = head.find(':', at);
    if (colon == std::string::npos || colon > eol) {
        return false;
    }
    name = lower(trim(head.substr(at, colon - at)));
    value = trim(head.substr(colon + 1, eol - colon - 1));
    return true;
}

} // namespace

struct Server::Loop {
    Server& server;
    int listener = -1;
    // Every connection but those being answered: reading a request, or sending the rest of an answer.
    std::map<int, std::unique_ptr<Connection>> held_;

    std::mutex mutex;
    std::condition_variable work;
    std::deque<std::pair<std::unique_ptr<Connection>, std::string>> jobs;
    std::vector<std::unique_ptr<Connection>> returned;
    size_t answering = 0;
    bool quitting = false;
    std::vector<std::thread> workers;

    explicit Loop(Server& s) : server(s) {}

    void log(const Connection& c, const char* what) {
        std::printf("promoserver: closed %s port %d: %s\n", c.remoteIp.c_str(), c.remotePort, what);
        std::fflush(stdout);
    }

    void close(std::unique_ptr<Connection> c, const char* answer = nullptr) {
        if (answer) {
            // Best effort: a client that reads nothing gets nothing more.
            (void)::send(c->fd, answer, std::strlen(answer), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        ::shutdown(c->fd, SHUT_RDWR);
        ::close(c->fd);
    }

    void wake() {
        const char byte = 1;
        (void)::write(server.wake_[1], &byte, 1);
    }

    void worker() {
        for (;;) {
            std::unique_ptr<Connection> c;
            std::string request;
            {
                std::unique_lock lock(mutex);
                work.wait(lock, [&] { return quitting || !jobs.empty(); });
                if (jobs.empty()) {
                    return;
                }
                c = std::move(jobs.front().first);
                request = std::move(jobs.front().second);
                jobs.pop_front();
            }
            RequestStream stream(*c, request);
            ++c->answered;
            const bool last = c->answered >= server.limits.requestsPerConnection || server.stopping_;
            bool closed = false;
            current = &stream;
            const bool ok = server.process_request(stream, last, closed, [](httplib::Request&) {});
            current = nullptr;
            c->keep = ok && !closed && !last && !c->failed && !c->ended;
            {
                const std::lock_guard lock(mutex);
                returned.push_back(std::move(c));
            }
            wake();
        }
    }

    // Reads what a connection has, and hands its request to a worker once it is whole.
    // Returns false when the connection was closed.
    bool take(std::unique_ptr<Connection>& c) {
        if (!c->headDone) {
            // An empty line or two before a request is allowed, and skipped.
            while (c->in.rfind("\r\n", 0) == 0) {
                c->in.erase(0, 2);
            }
            const size_t end = c->in.find("\r\n\r\n");
            if (end == std::string::npos) {
                if (c->in.size() > server.limits.headBytes) {
                    log(*c, "its request's head is too large");
                    close(std::move(c), kHeadTooLarge);
                    return false;
                }
                return true;
            }
            if (end + 4 > server.limits.headBytes) {
                log(*c, "its request's head is too large");
                close(std::move(c), kHeadTooLarge);
                return false;
            }
            c->headDone = true;
            c->headEnd = end + 4;
            c->bodyLength = 0;
            bool lengthSeen = false;
            bool expectsContinue = false;
            const std::string& head = c->in;
            for (size_t at = head.find("\r\n") + 2; at < end + 2;) {
                const size_t eol = head.find("\r\n", at);
                std::string name, value;
                const bool named = field(head, at, eol, name, value);
                at = eol + 2;
                if (!named) {
                    continue;
                }
                if (name == "transfer-encoding") {
                    log(*c, "its request's body has no length");
                    close(std::move(c), kLengthRequired);
                    return false;
                }
                if (name == "expect") {
                    expectsContinue = lower(value) == "100-continue";
                }
                if (name == "content-length") {
                    const bool digits = !value.empty() && value.size() <= 18 &&
                                        value.find_first_not_of("0123456789") == std::string::npos;
                    const size_t length = digits ? std::stoull(value) : 0;
                    if (!digits || (lengthSeen && length != c->bodyLength)) {
                        log(*c, "its request's length is not one number");
                        close(std::move(c), kBadRequest);
                        return false;
                    }
                    if (length > server.limits.bodyBytes) {
                        log(*c, "its request's body is too large");
                        close(std::move(c), kBodyTooLarge);
                        return false;
                    }
                    lengthSeen = true;
                    c->bodyLength = length;
                }
            }
            if (expectsContinue && c->bodyLength > c->in.size() - c->headEnd) {
                (void)::send(c->fd, kContinue, std::strlen(kContinue), MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            c->deadline = Clock::now() + server.limits.body;
        }
        if (c->in.size() < c->headEnd + c->bodyLength) {
            return true;
        }
        // The library would cut answers into ranges itself (of any number, overlapping too, and
        // with the status it was given): this server answers every request with the whole file,
        // so the fields that ask for ranges are left out of what it parses. A continuation the
        // client expected was sent above, before its body came.
        std::string request;
        request.reserve(c->headEnd + c->bodyLength);
        for (size_t at = 0; at < c->headEnd;) {
            const size_t eol = c->in.find("\r\n", at);
            std::string name, value;
            if (at == 0 || !field(c->in, at, eol, name, value) ||
                (name != "range" && name != "if-range" && name != "expect")) {
                request.append(c->in, at, eol + 2 - at);
            }
            at = eol + 2;
        }
        request.append(c->in, c->headEnd, c->bodyLength);
        c->in.erase(0, c->headEnd + c->bodyLength);
        c->headDone = false;
        {
            const std::lock_guard lock(mutex);
            jobs.emplace_back(std::move(c), std::move(request));
            ++answering;
        }
        work.notify_one();
        return false;
    }

    // Reads what the client sent so far; `ended` once it sent its last byte.
    void readFrom(Connection& c) {
        char buf[16384];
        while (c.in.size() <= server.limits.headBytes + server.limits.bodyBytes) {
            const ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                c.in.append(buf, static_cast<size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                c.ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
                return;
            }
        }
    }

    void waitForRequest(std::unique_ptr<Connection> c) {
        c->since = Clock::now();
        c->deadline = c->since + server.limits.head;
        c->headDone = false;
        if (take(c)) {
            if (c->ended) {
                close(std::move(c));
            } else {
                const int fd = c->fd;
                held_.emplace(fd, std::move(c));
            }
        }
    }

    size_t capacity() const {
        rlimit files{};
        size_t most = server.limits.connections;
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
            // Room for the listener, the workers' files and the ones being served.
            const size_t spare = 16 + 2 * server.limits.workers;
            most = std::min(most, files.rlim_cur > spare ? static_cast<size_t>(files.rlim_cur) - spare : 1);
        }
        return std::max<size_t>(most, 1);
    }

    size_t held() {
        const std::lock_guard lock(mutex);
        return held_.size() + answering;
    }

    // The connection that has waited longest for its request, to make room for a new one.
    std::map<int, std::unique_ptr<Connection>>::iterator oldestWaiting() {
        auto oldest = held_.end();
        for (auto it = held_.begin(); it != held_.end(); ++it) {
            if (!it->second->sending() && (oldest == held_.end() || it->second->since < oldest->second->since)) {
                oldest = it;
            }
        }
        return oldest;
    }

    // An answer was sent whole: the next request, or the end.
    void answered(std::unique_ptr<Connection> c) {
        if (c->keep && !server.stopping_) {
            waitForRequest(std::move(c));
        } else {
            close(std::move(c));
        }
    }

    // An answer the client has not taken whole yet waits here, for as long as the client takes some.
    void send(std::unique_ptr<Connection> c) {
        const size_t sent = c->flush();
        if (c->failed) {
            close(std::move(c));
        } else if (!c->sending()) {
            answered(std::move(c));
        } else {
            if (sent > 0) {
                c->deadline = Clock::now() + server.limits.send;
            }
            const int fd = c->fd;
            held_.emplace(fd, std::move(c));
        }
    }

    void accept() {
        const size_t most = capacity();
        for (;;) {
            // At capacity with nothing to make room, new connections wait in the backlog.
            if (held() >= most && oldestWaiting() == held_.end()) {
                return;
            }
            sockaddr_storage remote{};
            socklen_t length = sizeof remote;
            const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&remote), &length,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                return; // none left, or out of files: the connection waits in the backlog
            }
            if (held() >= most) {
                auto oldest = oldestWaiting();
                auto evicted = std::move(oldest->second);
                held_.erase(oldest);
                log(*evicted, "too many connections, and it waited longest for its request");
                close(std::move(evicted), kTimedOut);
            }
            auto c = std::make_unique<Connection>();
            c->fd = fd;
            addressOf(remote, c->remoteIp, c->remotePort);
            sockaddr_storage local{};
            length = sizeof local;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
            addressOf(local, c->localIp, c->localPort);
            waitForRequest(std::move(c));
        }
    }

    bool run() {
        for (size_t i = 0; i < server.limits.workers; ++i) {
            workers.emplace_back([this] { worker(); });
        }
        bool ok = true;
        std::vector<pollfd> polled;
        while (!server.stopping_) {
            polled.clear();
            polled.push_back({server.wake_[0], POLLIN, 0});
            const bool listening = held() < capacity() || oldestWaiting() != held_.end();
            polled.push_back({listening ? listener : -1, POLLIN, 0});
            Clock::time_point next = Clock::now() + std::chrono::seconds(1);
            for (const auto& [fd, c] : held_) {
                polled.push_back({fd, static_cast<short>(c->sending() ? POLLOUT : POLLIN), 0});
                next = std::min(next, c->deadline);
            }
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
            const int n = ::poll(polled.data(), polled.size(), static_cast<int>(std::max<long long>(wait, 0) + 1));
            if (n < 0 && errno != EINTR) {
                ok = false;
                break;
            }
            if (polled[0].revents & POLLIN) {
                char drain[256];
                while (::read(server.wake_[0], drain, sizeof drain) > 0) {
                }
                std::vector<std::unique_ptr<Connection>> back;
                {
                    const std::lock_guard lock(mutex);
                    back.swap(returned);
                    answering -= back.size();
                }
                for (auto& c : back) {
                    c->deadline = Clock::now() + server.limits.send;
                    send(std::move(c));
                }
            }
            for (size_t i = 2; i < polled.size(); ++i) {
                if (!polled[i].revents) {
                    continue;
                }
                auto it = held_.find(polled[i].fd);
                if (it == held_.end()) {
                    continue; // evicted meanwhile
                }
                auto c = std::move(it->second);
                held_.erase(it);
                if (c->sending()) {
                    send(std::move(c));
                    continue;
                }
                readFrom(*c);
                if (take(c)) {
                    if (c->ended) {
                        close(std::move(c)); // gone before its request was whole
                    } else {
                        const int fd = c->fd;
                        held_.emplace(fd, std::move(c));
                    }
                }
            }
            const auto now = Clock::now();
            for (auto it = held_.begin(); it != held_.end();) {
                if (it->second->deadline <= now) {
                    auto c = std::move(it->second);
                    it = held_.erase(it);
                    if (c->sending()) {
                        log(*c, "it took nothing of its answer in time");
                        close(std::move(c));
                    } else if (c->in.empty() && !c->headDone) {
                        close(std::move(c)); // an idle connection, kept alive long enough
                    } else {
                        log(*c, c->headDone ? "its request's body did not arrive in time"
                                            : "its request's head did not arrive in time");
                        close(std::move(c), kTimedOut);
                    }
                } else {
                    ++it;
                }
            }
            if (polled[1].revents & (POLLERR | POLLNVAL)) {
                ok = false;
                break;
            }
            if (polled[1].revents & POLLIN) {
                accept();
            }
        }
        {
            const std::lock_guard lock(mutex);
            quitting = true;
        }
        work.notify_all();
        for (auto& t : workers) {
            t.join();
        }
        for (auto& [fd, c] : held_) {
            close(std::move(c));
        }
        held_.clear();
        for (auto& c : returned) {
            close(std::move(c));
        }
        returned.clear();
        for (auto& job : jobs) {
            close(std::move(job.first));
        }
        jobs.clear();
        return ok;
    }
};

Server::Server() {
    if (::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) {
        wake_[0] = wake_[1] = -1;
    }
}

Server::~Server() {
    if (svr_sock_ != INVALID_SOCKET) {
        ::close(svr_sock_);
    }
    ::close(wake_[0]);
    ::close(wake_[1]);
    delete loop_;
}

bool Server::bind(const std::string& address, int port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(address.c_str(), service.c_str(), &hints, &found); rc != 0) {
        error = ::gai_strerror(rc);
        return false;
    }
    error = "no address";
    for (addrinfo* a = found; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            error = std::strerror(errno);
            continue;
        }
        // Only SO_REUSEADDR: a restart binds at once over the last run's connections in
        // TIME_WAIT, and a second server on a port that is in use is refused (SO_REUSEPORT would
        // let it share).
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 128) == 0) {
            svr_sock_ = fd;
            break;
        }
        error = std::strerror(errno);
        ::close(fd);
    }
    ::freeaddrinfo(found);
    if (svr_sock_ == INVALID_SOCKET) {
        return false;
    }
    // The library's own header of a kept-alive answer says how long and how often.
    set_keep_alive_timeout(std::max<time_t>(1, std::chrono::duration_cast<std::chrono::seconds>(limits.head).count()));
    set_keep_alive_max_count(limits.requestsPerConnection);
    return true;
}

bool Server::run() {
    if (svr_sock_ == INVALID_SOCKET || wake_[0] < 0) {
        return false;
    }
    delete loop_;
    loop_ = new Loop(*this);
    loop_->listener = svr_sock_;
    const bool ok = loop_->run();
    // The library stops writing an answer once its listening socket is gone.
    const int fd = svr_sock_.exchange(INVALID_SOCKET);
    ::close(fd);
    return ok;
}

void Server::lend(std::shared_ptr<const std::string> bytes) {
    if (current) {
        current->lend(std::move(bytes));
    }
}

void Server::stop() {
    stopping_ = true;
    const char byte = 1;
    if (wake_[1] >= 0) {
        (void)::write(wake_[1], &byte, 1);
    }
}

} // namespace promo
