// The promotion server as the page's host: the compressed copies make web wrote, sent as they are
// with the headers that let browsers keep them, and a server that can be started again at once.
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "HttpFixture.h"
#include "TempDir.h"

namespace {

const std::string kPromoServer = std::string(USAGI_BUILD_DIR) + "/tools/promoserver/promoserver";
const std::string kHashed = "usagi.0123456789abcdef.js";

void write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

int freePort() {
    const std::string url = refusedUrl("/");
    return std::stoi(url.substr(17, url.size() - 18));
}

/// A site of a page, a hashed script with its brotli and gzip copies, and a file without copies.
class SiteServer : public ::testing::Test {
protected:
    void SetUp() override {
        write(site.path() + "/index.html", "<!doctype html><title>page</title>");
        write(site.path() + "/index.html.br", "BROTLI-PAGE");
        write(site.path() + "/" + kHashed, std::string(4000, 'x'));
        write(site.path() + "/" + kHashed + ".br", "BROTLI-SCRIPT");
        write(site.path() + "/" + kHashed + ".gz", "GZIP-SCRIPT");
        write(site.path() + "/panel.js", std::string(4000, 'p'));
        write(site.path() + "/.hidden.js", "secret");
        port = freePort();
        server = std::make_unique<ChildProcess>(
            std::vector<std::string>{kPromoServer, "--port", std::to_string(port), "--web", site.path()});
        client = std::make_unique<httplib::Client>("127.0.0.1", port);
        client->set_decompress(false);
        for (int i = 0; i < 500 && !client->Get("/"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    httplib::Result get(const std::string& path, httplib::Headers headers = {}) {
        return client->Get(path.c_str(), headers);
    }

    TempDir site;
    int port = 0;
    std::unique_ptr<ChildProcess> server;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(SiteServer, SendsTheCopyTheBrowserTakesAsItIs) {
    const struct {
        const char* accept;
        const char* body;
        const char* encoding;
    } cases[] = {
        {"gzip, deflate, br", "BROTLI-SCRIPT", "br"},
        {"gzip", "GZIP-SCRIPT", "gzip"},
        {"br;q=0, gzip", "GZIP-SCRIPT", "gzip"},
        {"identity", nullptr, ""},
        {"", nullptr, ""},
    };
    for (const auto& c : cases) {
        const auto res = get("/" + kHashed, {{"Accept-Encoding", c.accept}});
        ASSERT_TRUE(res) << c.accept;
        EXPECT_EQ(res->status, 200) << c.accept;
        EXPECT_EQ(res->body, c.body ? std::string(c.body) : std::string(4000, 'x')) << c.accept;
        EXPECT_EQ(res->get_header_value("Content-Encoding"), c.encoding) << c.accept;
        EXPECT_EQ(res->get_header_value("Vary"), "Accept-Encoding") << c.accept;
        EXPECT_EQ(res->get_header_value("Content-Type"), "text/javascript; charset=utf-8") << c.accept;
    }
    // A script without copies goes as it is: nothing is compressed on a request.
    const auto plain = get("/panel.js", {{"Accept-Encoding", "gzip, br"}});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->get_header_value("Content-Encoding"), "");
    EXPECT_EQ(plain->body, std::string(4000, 'p'));
}

TEST_F(SiteServer, HashedNamesAreKeptForAYearAndThePageIsRevalidated) {
    const auto script = get("/" + kHashed);
    ASSERT_TRUE(script);
    EXPECT_EQ(script->get_header_value("Cache-Control"), "public, max-age=31536000, immutable");

    const auto page = get("/", {{"Accept-Encoding", "br"}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->body, "BROTLI-PAGE");
    EXPECT_EQ(page->get_header_value("Cache-Control"), "no-cache");
    const std::string tag = page->get_header_value("ETag");
    ASSERT_FALSE(tag.empty());
    // A repeat visit: the same tag costs a 304 without a body; the other encoding's tag does not match.
    const auto again = get("/", {{"Accept-Encoding", "br"}, {"If-None-Match", tag}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 304);
    EXPECT_TRUE(again->body.empty());
    const auto raw = get("/index.html", {{"If-None-Match", tag}});
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->status, 200);
    EXPECT_NE(raw->get_header_value("ETag"), tag);
    // A changed page has another tag.
    write(site.path() + "/index.html.br", "BROTLI-PAGE-2");
    const auto changed = get("/", {{"Accept-Encoding", "br"}, {"If-None-Match", tag}});
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->status, 200);
    EXPECT_EQ(changed->body, "BROTLI-PAGE-2");
}

TEST_F(SiteServer, ServesOnlyThePlainFilesOfTheSite) {
    for (const char* path : {"/.hidden.js", "/../index.html", "/sub/index.html", "/index.html.br", "/nothing.js"}) {
        const auto res = get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 404) << path;
    }
}

TEST_F(SiteServer, TheInfoDocumentPointsAtTheHostItWasAskedAs) {
    const auto phone = get("/usagi/info.php", {{"Host", "192.168.1.20:8765"}});
    ASSERT_TRUE(phone);
    EXPECT_NE(phone->body.find("\"http://192.168.1.20:8765/promo/banner_a.png\""), std::string::npos) << phone->body;
    // A Host that is not a plain name falls back to the server's own address.
    const auto odd = get("/usagi/info.php", {{"Host", "a\"b"}});
    ASSERT_TRUE(odd);
    EXPECT_NE(odd->body.find("\"http://127.0.0.1:" + std::to_string(port) + "/promo/banner_a.png\""),
              std::string::npos)
        << odd->body;
}

TEST_F(SiteServer, StartsAgainAtOnceAndRefusesAPortInUse) {
    // Connections the server closed stay in TIME_WAIT for a minute; a new server binds at once.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(get("/"));
    }
    const std::string run = kPromoServer + " --port " + std::to_string(port) + " --web " + site.path() + " 2>&1";
    ChildProcess second({"/bin/sh", "-c", run});
    const std::string refused = second.readLine();
    EXPECT_NE(refused.find("WEB_PORT="), std::string::npos) << refused;
    EXPECT_NE(second.wait(), 0);

    server->terminate();
    server.reset();
    ChildProcess again({kPromoServer, "--port", std::to_string(port), "--web", site.path()});
    EXPECT_NE(again.readLine().find("serving"), std::string::npos) << "the restart on port " << port;
    again.terminate();
}

} // namespace
