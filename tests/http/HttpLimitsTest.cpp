// The client's limits each on its own: the connect time-out ends a connection that is never taken
// however long the transfer may last, and a declared length over the limit ends the transfer
// before any of the body is waited for.
#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "HttpFixture.h"

using stage::HttpClient;
using stage::HttpRequest;
using stage::HttpResponse;

namespace {
/// A listening socket whose queue of connections is full: the kernel drops every further
/// connection attempt, so a client's connect waits without an answer.
class FullQueueServer {
public:
    FullQueueServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 0);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        for (int& f : fillers_) {
            f = ::socket(AF_INET, SOCK_STREAM, 0);
            ::fcntl(f, F_SETFL, O_NONBLOCK);
            ::connect(f, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~FullQueueServer() {
        for (const int f : fillers_) {
            ::close(f);
        }
        ::close(fd_);
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    int fd_ = -1;
    int port_ = 0;
    int fillers_[3] = {-1, -1, -1};
};

class HttpLimits : public HttpFixture {
protected:
    std::optional<HttpResponse> get(const std::string& url, size_t maxBody = HttpRequest::kDefaultMaxBodyBytes) {
        std::optional<HttpResponse> answer;
        HttpRequest request;
        request.url = url;
        request.maxBodyBytes = maxBody;
        request.onComplete = [&answer](const HttpResponse& r) { answer = r; };
        HttpClient::getInstance().send(std::move(request));
        framesUntil([&] { return answer.has_value(); }, 20000);
        return answer;
    }
    static void limits(int connectMs, int totalMs) {
        HttpClient::Limits l;
        l.connectTimeout = std::chrono::milliseconds(connectMs);
        l.totalTimeout = std::chrono::milliseconds(totalMs);
        HttpClient::getInstance().setLimits(l);
    }
};

// The milliseconds a time-out message names ("... after 203 ms: ...").
long timedOutAfter(const std::string& error) {
    const std::size_t at = error.find("after ");
    return at == std::string::npos ? -1 : std::stol(error.substr(at + 6));
}
} // namespace

TEST_F(HttpLimits, TheUsualLimitsAreTenSecondsToConnectAndThirtyForTheTransfer) {
    const HttpClient::Limits usual = HttpClient::getInstance().getLimits();
    EXPECT_EQ(usual.connectTimeout, std::chrono::seconds(10));
    EXPECT_EQ(usual.totalTimeout, std::chrono::seconds(30));
    EXPECT_EQ(usual.maxRedirects, 5);
}

TEST_F(HttpLimits, AConnectionNeverTakenEndsAtTheConnectTimeOutNotTheTransfers) {
    FullQueueServer full;
    limits(200, 20000);
    const auto answer = get(full.url("/info.php"));
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->succeeded);
    EXPECT_EQ(answer->status, 0);
    // libcurl's words: "Failed to connect to 127.0.0.1 port N after 201 ms: Timeout was reached", or
    // "Connection timeout after 200 ms" when the limit falls between two of its connect steps.
    std::string said = answer->error;
    std::transform(said.begin(), said.end(), said.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_TRUE(said.find("timeout") != std::string::npos || said.find("timed out") != std::string::npos)
        << answer->error;
    const long after = timedOutAfter(answer->error);
    EXPECT_GE(after, 200) << answer->error;
    EXPECT_LT(after, 10000) << "ended by the transfer's limit: " << answer->error;
}

TEST_F(HttpLimits, ADeclaredLengthOverTheLimitIsRefusedBeforeTheBodyComes) {
    // The server declares a million bytes, sends ten and then holds the rest back: only the
    // declared length can end this transfer before the time-out.
    std::atomic<bool> release{false};
    TestServer server;
    server.handle("/big", [&release](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(1'000'000, "application/octet-stream",
                                 [&release](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset == 0) {
                                         sink.write("0123456789", 10);
                                         return true;
                                     }
                                     for (int i = 0; i < 1000 && !release; ++i) {
                                         std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                     }
                                     return false;
                                 });
    });
    limits(2000, 8000);
    const auto over = get(server.url("/big"), 4999);
    release = true;
    ASSERT_TRUE(over);
    EXPECT_FALSE(over->succeeded);
    EXPECT_TRUE(over->body.empty());
    EXPECT_NE(over->error.find("body larger than 4999 bytes"), std::string::npos) << over->error;
}

// Success is a status of the two hundreds, its last one included and nothing after it.
TEST_F(HttpLimits, OnlyStatusesOfTheTwoHundredsSucceed) {
    TestServer server;
    const std::pair<int, bool> cases[] = {{200, true}, {204, true}, {299, true}, {300, false}, {199, false}};
    for (const auto& [status, succeeds] : cases) {
        const std::string path = "/s" + std::to_string(status);
        server.serve(path, "x", "text/plain", status);
        const auto answer = get(server.url(path));
        ASSERT_TRUE(answer) << status;
        EXPECT_EQ(answer->succeeded, succeeds) << status << ": " << answer->error;
        EXPECT_EQ(answer->status, status);
    }
}

// A scheme with nothing after it names no server: refused before anything is looked up.
TEST_F(HttpLimits, AnAddressOfOnlyItsSchemeIsRefusedUnsent) {
    for (const std::string url : {"http://", "https://", "HTTP://"}) {
        const auto answer = get(url);
        ASSERT_TRUE(answer) << url;
        EXPECT_FALSE(answer->succeeded);
        EXPECT_EQ(answer->error, "not an http or https address: " + url);
    }
}
