// The engine's HTTP client against real servers on 127.0.0.1.
#include <optional>

#include "HttpFixture.h"

using stage::HttpClient;
using stage::HttpRequest;
using stage::HttpResponse;

namespace {

// Requests go through the single HttpClient instance, and their handlers run only while frames
// run. A test therefore sends first and then steps frames until the answer is in.
class HttpClientTest : public HttpFixture {
protected:
    /// Sends a GET of `url` and runs frames until its answer arrives.
    std::optional<HttpResponse> get(const std::string& url,
                                    size_t maxBody = HttpRequest::kDefaultMaxBodyBytes,
                                    std::vector<std::string> headers = {}) {
        // Stays empty if framesUntil ends without an answer, which a caller can tell apart from an
        // answer whose succeeded is false.
        std::optional<HttpResponse> answer;
        HttpRequest request;
        request.url = url;
        request.headers = std::move(headers);
        request.maxBodyBytes = maxBody;
        request.onComplete = [&answer](const HttpResponse& r) { answer = r; };
        HttpClient::getInstance().send(std::move(request));
        framesUntil([&] { return answer.has_value(); });
        return answer;
    }
    static void shortTimeouts() {
        // Starts from the default limits, so the fields not set here, such as maxRedirects, keep
        // their defaults. Call it before send() so that the request runs under the short limits.
        HttpClient::Limits limits;
        limits.connectTimeout = std::chrono::milliseconds(300);
        limits.totalTimeout = std::chrono::milliseconds(300);
        HttpClient::getInstance().setLimits(limits);
    }
};

TEST_F(HttpClientTest, AnswersArriveOnTheMainThreadWithBodyStatusAndTheRequestHeaderLines) {
    TestServer server;
    // The length is given because a plain C string would end at the NUL: 7 bytes of JSON, the NUL
    // and 4 of tail make 12.
    server.serve("/doc", std::string("{\"a\":1}\0tail", 12));
    const std::thread::id mainThread = std::this_thread::get_id();
    std::optional<std::thread::id> ranOn;
    HttpRequest request;
    request.url = server.url("/doc");
    request.headers = {"Content-Type: application/json; charset=utf-8"};
    std::optional<HttpResponse> answer;
    request.onComplete = [&](const HttpResponse& r) {
        ranOn = std::this_thread::get_id();
        answer = r;
    };
    HttpClient::getInstance().send(std::move(request));
    EXPECT_FALSE(answer) << "send() returns before the answer";
    // No frame has run since send(), so at least one must be counted before the handler is heard.
    // The ASSERT also guards the dereferences below.
    ASSERT_GE(framesUntil([&] { return answer.has_value(); }), 1) << "delivered inside a frame";
    EXPECT_EQ(*ranOn, mainThread);
    EXPECT_TRUE(answer->succeeded);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, std::string("{\"a\":1}\0tail", 12)) << "bytes after a NUL arrive too";
    EXPECT_EQ(server.lastHeader("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(HttpClient::getInstance().pendingCount(), 0u);
}

TEST_F(HttpClientTest, StatusesOutsideTwoHundredsAndRefusedConnectionsFail) {
    TestServer server;
    server.serve("/missing", "no", "text/plain", 404);
    server.serve("/broken", "oops", "text/plain", 500);
    server.serve("/moved-for-good", "", "text/plain", 301); // a redirect without a Location
    for (const char* path : {"/missing", "/broken"}) {
        const auto answer = get(server.url(path));
        ASSERT_TRUE(answer) << path;
        EXPECT_FALSE(answer->succeeded) << path;
        EXPECT_NE(answer->error.find("HTTP status"), std::string::npos) << answer->error;
    }
    // A failed answer still carries the server's status, so a caller can tell a 404 from a 500.
    EXPECT_EQ(get(server.url("/missing"))->status, 404);
    // With no Location there is nothing to follow, so the 301 itself is the final status and lies
    // outside the two hundreds.
    EXPECT_FALSE(get(server.url("/moved-for-good"))->succeeded);

    const auto refused = get(refusedUrl("/info.php"));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->succeeded);
    // Status 0 means that no HTTP reply came at all; the error text is then the only explanation.
    EXPECT_EQ(refused->status, 0);
    EXPECT_FALSE(refused->error.empty());
}

TEST_F(HttpClientTest, ABodyOverItsLimitFailsWhetherItsLengthIsDeclaredOrNot) {
    TestServer server;
    server.serve("/declared", std::string(5000, 'x'));
    // Five pieces of 1000 bytes with no total announced, so the client can find out that the body
    // is too long only by counting what arrives.
    server.handle("/chunked", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
            const std::string piece(1000, 'y');
            for (int i = 0; i < 5; ++i) {
                sink.write(piece.data(), piece.size());
            }
            sink.done();
            return true;
        });
    });
    for (const char* path : {"/declared", "/chunked"}) {
        // One byte under the body's 5000 must fail and exactly 5000 must pass: the limit itself is
        // still allowed.
        const auto over = get(server.url(path), 4999);
        ASSERT_TRUE(over) << path;
        EXPECT_FALSE(over->succeeded) << path;
        // What had arrived before the limit was hit is not handed over as a partial body.
        EXPECT_TRUE(over->body.empty()) << path;
        EXPECT_NE(over->error.find("larger than 4999"), std::string::npos) << path << ": " << over->error;
        const auto fits = get(server.url(path), 5000);
        EXPECT_TRUE(fits && fits->succeeded && fits->body.size() == 5000) << path;
    }
}

TEST_F(HttpClientTest, OnlyHttpAndHttpsAreSpokenAlsoWhenAServerRedirects) {
    TestServer server;
    server.serve("/target", "reached");
    server.handle("/to-file", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("file:///etc/passwd");
    });
    server.handle("/to-target", [&server](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(server.url("/target"));
    });
    server.handle("/loop", [&server](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(server.url("/loop"));
    });

    // The last three have no scheme at all. Each bad address must still be answered with a
    // failure, since a caller waiting on its handler would otherwise wait for good.
    for (const std::string url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/",
                                  "banner_a.png", "//127.0.0.1/x", ""}) {
        const auto answer = get(url);
        ASSERT_TRUE(answer) << url;
        EXPECT_FALSE(answer->succeeded) << url;
    }
    const auto toFile = get(server.url("/to-file"));
    ASSERT_TRUE(toFile);
    EXPECT_FALSE(toFile->succeeded);
    // Text from the local password file would show here if the redirect had been followed out of
    // HTTP.
    EXPECT_EQ(toFile->body.find("root:"), std::string::npos);

    const auto followed = get(server.url("/to-target"));
    ASSERT_TRUE(followed);
    EXPECT_TRUE(followed->succeeded);
    EXPECT_EQ(followed->body, "reached");

    const auto loop = get(server.url("/loop"));
    ASSERT_TRUE(loop);
    EXPECT_FALSE(loop->succeeded);
    // The first request counts as a hit as well: with a limit of 5, say, the server may see at
    // most 6.
    EXPECT_LE(server.hits("/loop"), 1 + HttpClient::getInstance().getLimits().maxRedirects);
}

TEST_F(HttpClientTest, FramesRunOnWhileAServerNeverAnswersUntilTheTimeOutFailsIt) {
    shortTimeouts();
    SilentServer silent;
    std::optional<HttpResponse> answer;
    HttpRequest request;
    request.url = silent.url("/info.php");
    request.onComplete = [&answer](const HttpResponse& r) { answer = r; };
    HttpClient::getInstance().send(std::move(request));
    // Taken after send(), so the difference counts only frames run while the transfer was waiting.
    const std::uint64_t before = stage::Director::getInstance()->getTotalFrames();
    const int frames = framesUntil([&] { return answer.has_value(); });
    // A negative count would mean the answer never came; the ASSERT stops the test before it is
    // dereferenced.
    ASSERT_GE(frames, 0);
    EXPECT_GT(stage::Director::getInstance()->getTotalFrames() - before, 10u)
        << "the frame loop went on while the transfer hung";
    EXPECT_FALSE(answer->succeeded);
    EXPECT_NE(answer->error.find("timed out"), std::string::npos) << answer->error;
}

TEST_F(HttpClientTest, NoHandlerRunsOnceItsOwnerIsGoneOrTheClientWasShutDown) {
    TestServer server;
    server.serve("/doc", "{}");
    int heard = 0;
    auto owner = std::make_shared<int>(0);
    HttpRequest orphan;
    orphan.url = server.url("/doc");
    orphan.onComplete = [&heard](const HttpResponse&) { ++heard; };
    orphan.setOwner(owner);
    HttpClient::getInstance().send(orphan);
    // This drops the only strong reference the test holds. No frame has run since send(), so the
    // handler cannot have been called before the owner went.
    owner.reset();
    EXPECT_TRUE(settle());
    // The request did reach the server, so the silence checked next comes from the dropped handler
    // and not from a request that was never made.
    EXPECT_EQ(server.hits("/doc"), 1);
    EXPECT_EQ(heard, 0) << "the owner went before the answer";

    // An answer waiting in the main-thread queue when the client stops is dropped too.
    HttpRequest late;
    late.url = server.url("/doc");
    late.onComplete = [&heard](const HttpResponse&) { ++heard; };
    HttpClient::getInstance().send(late);
    // The first request made hit 1, so hit 2 is this one. The loop sleeps and runs no frames,
    // which keeps the answer from being delivered before the shutdown.
    while (server.hits("/doc") < 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The server counts the hit before the client has the whole answer; the pause gives the answer
    // time to reach the queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    HttpClient::getInstance().shutdown();
    // Handlers run inside frames, so an answer still queued after the shutdown would be heard
    // here.
    stage::Headless::frames(3);
    EXPECT_EQ(heard, 0);

    // And the client works again after a shutdown.
    const auto again = get(server.url("/doc"));
    EXPECT_TRUE(again && again->succeeded);
}

TEST_F(HttpClientTest, ShutdownDoesNotWaitForAHangingTransfer) {
    SilentServer silent; // the usual 30-s limit: only the shutdown can end this one
    bool heard = false;
    HttpRequest request;
    request.url = silent.url("/info.php");
    request.onComplete = [&heard](const HttpResponse&) { heard = true; };
    HttpClient::getInstance().send(std::move(request));
    // Gives the transfer some frames to get under way, so that the shutdown meets a running
    // request.
    stage::Headless::frames(5);
    const auto begin = std::chrono::steady_clock::now();
    HttpClient::getInstance().shutdown();
    const auto spent = std::chrono::steady_clock::now() - begin;
    // A deadline, not a measurement: far below the 10-s and 30-s time-outs it would otherwise wait.
    EXPECT_LT(spent, std::chrono::seconds(2));
    // Without these frames a handler left in the queue would go unnoticed.
    stage::Headless::frames(3);
    EXPECT_FALSE(heard);
    // The abandoned request must leave the pending count too, although it never got an answer.
    EXPECT_EQ(HttpClient::getInstance().pendingCount(), 0u);
}

} // namespace
