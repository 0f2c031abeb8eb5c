// A replayed answer reaches only the request it was recorded for: the same number and the same
// address. A game that went another way than the recording asks for something else under that
// number, and must not be handed another document's bytes.
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "stage/base/Log.h"
#include "stage/net/HttpClient.h"
#include "stage/net/HttpTape.h"

using namespace stage;

namespace {
class HttpTapeAddress : public enginetest::EngineTest {
protected:
    void TearDown() override {
        HttpTape::pass();
        HttpClient::getInstance().shutdown();
        EngineTest::TearDown();
    }
};
} // namespace

TEST_F(HttpTapeAddress, AnAnswerRecordedForAnotherAddressIsRefusedAndTheRequestStaysWaiting) {
    HttpTape::replay();
    std::vector<std::string> heard;
    for (const char* url : {"http://127.0.0.1:9/info.php", "http://127.0.0.1:9/banner_a.png"}) {
        HttpRequest request;
        request.url = url;
        request.onComplete = [&heard, url](const HttpResponse& r) { heard.push_back(std::string(url) + " " + r.body); };
        HttpTape::send(std::move(request));
    }
    HttpTape::Answer wrong{1, "http://127.0.0.1:9/banner_a.png", {}};
    wrong.response.succeeded = true;
    wrong.response.body = "PNG";
    struct Case {
        const char* what;
        HttpTape::Answer answer;
    };
    const Case refused[] = {
        {"another document", wrong},
        {"another port", {1, "http://127.0.0.1:10/info.php", {}}},
        {"the address with a query", {1, "http://127.0.0.1:9/info.php?", {}}},
        {"the address cut short", {1, "http://127.0.0.1:9/info.ph", {}}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        Log::clear();
        EXPECT_FALSE(HttpTape::serve(c.answer));
        EXPECT_TRUE(Log::contains("replay: request 1 asks for http://127.0.0.1:9/info.php, the recording answered " +
                                  c.answer.url + "; not served"));
        frames(1);
        EXPECT_TRUE(heard.empty());
        EXPECT_EQ(HttpTape::waitingCount(), 2u);
    }
    // The right answers are still served, each to its own request.
    HttpTape::Answer info{1, "http://127.0.0.1:9/info.php", {}};
    info.response.body = "{}";
    EXPECT_TRUE(HttpTape::serve(info));
    EXPECT_TRUE(HttpTape::serve({2, "http://127.0.0.1:9/banner_a.png", wrong.response}));
    frames(1);
    EXPECT_EQ(heard, (std::vector<std::string>{"http://127.0.0.1:9/info.php {}", "http://127.0.0.1:9/banner_a.png PNG"}));
    EXPECT_EQ(HttpTape::waitingCount(), 0u);
}

// An answer heard after its recording ended belongs to no recording: a new one started meanwhile
// does not note it (it would be played back to a request that recording never sent), while the
// handler still hears it.
TEST_F(HttpTapeAddress, AnAnswerFromAnEarlierRecordingIsNotNotedByTheNextOne) {
    HttpClient::getInstance().setNetworkEnabled(false); // the answer comes in a later frame
    std::vector<std::string> first, second;
    HttpTape::record([&first](const HttpTape::Answer& a) { first.push_back(a.url); });
    int heard = 0;
    HttpRequest request;
    request.url = "http://127.0.0.1:9/info.php";
    request.onComplete = [&heard](const HttpResponse&) { ++heard; };
    HttpTape::send(std::move(request));
    HttpTape::record([&second](const HttpTape::Answer& a) { second.push_back(a.url); });
    frames(1);
    HttpClient::getInstance().setNetworkEnabled(true);
    EXPECT_EQ(heard, 1);
    EXPECT_TRUE(first.empty());
    EXPECT_TRUE(second.empty());
}
