// The promotion server as the page's host: the compressed copies make web wrote, sent as they are
// with the headers that let browsers keep them, and a server that can be started again at once;
// and, since it may be open to a network, what strangers send it: links out of its folders, slow
// clients, ranges, validators and Host fields of their own making.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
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

/// A connection of our own, for sending what no client library would.
class RawConnection {
public:
    /// `window`: the bytes the kernel takes in for us before we read (0: its own choice), so that
    /// a client that reads nothing stops the server's sending soon.
    explicit RawConnection(int port, int family = AF_INET, int window = 0) {
        fd_ = ::socket(family, SOCK_STREAM, 0);
        if (window > 0) {
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        }
        sockaddr_storage addr{};
        socklen_t length;
        if (family == AF_INET6) {
            auto& a = reinterpret_cast<sockaddr_in6&>(addr);
            a.sin6_family = AF_INET6;
            a.sin6_addr = in6addr_loopback;
            a.sin6_port = htons(static_cast<uint16_t>(port));
            length = sizeof a;
        } else {
            auto& a = reinterpret_cast<sockaddr_in&>(addr);
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(port));
            length = sizeof a;
        }
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), length) == 0;
    }
    ~RawConnection() { ::close(fd_); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return connected_; }
    bool send(const std::string& text) {
        return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }
    /// What arrives until the server closes the connection, or until `seconds` pass.
    std::string readUntilClosed(double seconds, bool* closed = nullptr) {
        std::string all;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                break;
            }
            char buf[65536];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                if (closed) {
                    *closed = true;
                }
                return all;
            }
            all.append(buf, static_cast<size_t>(n));
        }
        if (closed) {
            *closed = false;
        }
        return all;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

/// The promotion server on a free port, its output thrown away (nobody reads it, and a full pipe
/// would hold the server), ready once it answers.
std::unique_ptr<ChildProcess> startServer(const std::vector<std::string>& args, int port,
                                          const std::string& host = "127.0.0.1", const std::string& before = "") {
    std::string command = before + "exec " + kPromoServer + " --port " + std::to_string(port);
    for (const auto& a : args) {
        command += " '" + a + "'";
    }
    auto server = std::make_unique<ChildProcess>(std::vector<std::string>{"/bin/sh", "-c", command + " >/dev/null"});
    httplib::Client probe(host, port);
    for (int i = 0; i < 500 && !probe.Get("/usagi/info.php"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return server;
}

/// A site of a page, a hashed script with its brotli and gzip copies, and a file without copies;
/// a promotion folder with the document and a picture; and, outside both, a secret.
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
        std::filesystem::copy_file(std::string(USAGI_SOURCE_DIR) + "/assets/promo/info.json", promo.path() + "/info.json");
        write(promo.path() + "/banner_a.png", kPicture);
        write(outside.path() + "/secret.txt", "SECRET");
        port = freePort();
        server = startServer({"--dir", promo.path(), "--web", site.path(), "--timeout", "2"}, port);
        client = std::make_unique<httplib::Client>("127.0.0.1", port);
        client->set_decompress(false);
    }
    httplib::Result get(const std::string& path, httplib::Headers headers = {}) {
        return client->Get(path.c_str(), headers);
    }

    const std::string kPicture = "PNG-" + std::string(7900, 'b');
    TempDir site;
    TempDir promo;
    TempDir outside;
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

TEST_F(SiteServer, RevalidatesOnlyWithATagOfThisFile) {
    const auto first = get("/", {{"Accept-Encoding", "br"}});
    ASSERT_TRUE(first);
    const std::string tag = first->get_header_value("ETag");
    ASSERT_EQ(tag.front(), '"');
    const std::string bare = tag.substr(1, tag.size() - 2);
    const struct {
        std::string ifNoneMatch;
        int status;
    } cases[] = {
        {tag, 304},
        {"W/" + tag, 304},                        // a weak tag is compared weakly too
        {"\"other\", " + tag, 304},               // one of a list
        {"\"other\"," + tag + " , \"more\"", 304},
        {"  *  ", 304},                           // any current file
        {"\"junk*\"", 200},                       // a star inside a tag is a character of it
        {"\"" + bare + "x\"", 200},               // a tag that holds this one is another tag
        {"\"x" + bare + "\"", 200},
        {bare, 200},                              // unquoted
        {"\"other\"", 200},
        {"*, " + tag, 200},                       // a star with tags is no field at all
        {tag + " junk", 200},
        {"W/ " + tag, 200},
        {"", 200},
    };
    for (const auto& c : cases) {
        const auto res = get("/", {{"Accept-Encoding", "br"}, {"If-None-Match", c.ifNoneMatch}});
        ASSERT_TRUE(res) << c.ifNoneMatch;
        EXPECT_EQ(res->status, c.status) << c.ifNoneMatch;
        EXPECT_EQ(res->body, c.status == 200 ? "BROTLI-PAGE" : "") << c.ifNoneMatch;
    }
}

TEST_F(SiteServer, ServesNoFileReachedThroughALink) {
    namespace fs = std::filesystem;
    fs::create_symlink(outside.path() + "/secret.txt", site.path() + "/leak.txt");
    fs::create_symlink("panel.js", site.path() + "/alias.js");
    fs::create_symlink(outside.path() + "/secret.txt", promo.path() + "/leak.png");
    fs::create_symlink("banner_a.png", promo.path() + "/alias.png");
    // The site's copy of a file may not be a link either, nor anything but a regular file.
    fs::create_symlink(outside.path() + "/secret.txt", site.path() + "/panel.js.br");
    ASSERT_EQ(::mkfifo((site.path() + "/pipe.js").c_str(), 0600), 0);
    const struct {
        const char* path;
        int status;
        std::string body;
    } cases[] = {
        {"/leak.txt", 404, ""},
        {"/alias.js", 404, ""},
        {"/promo/leak.png", 404, ""},
        {"/usagi/alias.png", 404, ""},
        {"/pipe.js", 404, ""},
        {"/panel.js", 200, std::string(4000, 'p')}, // its brotli copy is a link: the file itself
        {"/promo/banner_a.png", 200, kPicture},
    };
    for (const auto& c : cases) {
        const auto res = get(c.path, {{"Accept-Encoding", "br"}});
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(res->status, c.status) << c.path;
        EXPECT_TRUE(res->body == c.body) << c.path << ": " << res->body.substr(0, 40) << " (" << res->body.size()
                                         << " bytes)";
    }
}

TEST_F(SiteServer, AnswersEveryRangeRequestWithTheWholeFile) {
    std::string many = "bytes=0-";
    for (int i = 0; i < 2600; ++i) {
        many += ",0-";
    }
    const std::string ranges[] = {"bytes=0-3", "bytes=0-1,4-5", many, "bytes=99999-", "bytes=-5",
                                  "bytes=5-1", "bytes=abc", "items=0-3"};
    const struct {
        const char* path;
        std::string body;
    } files[] = {{"/promo/banner_a.png", kPicture}, {"/panel.js", std::string(4000, 'p')}};
    for (const auto& file : files) {
        for (const auto& range : ranges) {
            const std::string what = std::string(file.path) + " " + range.substr(0, 20);
            const auto res = get(file.path, {{"Range", range}});
            ASSERT_TRUE(res) << what;
            EXPECT_EQ(res->status, 200) << what;
            EXPECT_TRUE(res->body == file.body) << what << ": " << res->body.size() << " bytes";
            EXPECT_FALSE(res->has_header("Content-Range")) << what;
            EXPECT_EQ(res->get_header_value("Accept-Ranges"), "none") << what;
        }
    }
}

TEST_F(SiteServer, TheInfoDocumentPointsAtTheHostItWasAskedAs) {
    const std::string own = "http://127.0.0.1:" + std::to_string(port);
    const struct {
        std::string host;
        std::string base;
    } cases[] = {
        {"192.168.1.20:8765", "http://192.168.1.20:8765"},
        {"phone-host.local:8765", "http://phone-host.local:8765"},
        {"[::1]:" + std::to_string(port), "http://[::1]:" + std::to_string(port)},
        {"[fe80::1]:65535", "http://[fe80::1]:65535"},
        // Anything else is the server's own address.
        {"evil.com", own}, // port 80, where this server is not
        {"evil.com:99999999", own},
        {"evil.com:0", own},
        {"evil.com:+80", own},
        {"evil.com:", own},
        {"-", own},
        {":", own},
        {":8765", own},
        {"-evil.com:8765", own},
        {"evil..com:8765", own},
        {"999.1.1.1:8765", own},
        {"[::1:8765", own},
        {"[nothex]:8765", own},
        {"a\"b", own},
        {"evil.com/x:8765", own},
        {"user@evil.com:8765", own},
    };
    for (const auto& c : cases) {
        const auto res = get("/usagi/info.php", {{"Host", c.host}});
        ASSERT_TRUE(res) << c.host;
        EXPECT_NE(res->body.find("\"" + c.base + "/promo/banner_a.png\""), std::string::npos)
            << c.host << ": " << res->body;
    }
}

TEST(PromoServer, APageOpenedOnTheIpv6LoopbackGetsItsPicturesThere) {
    const int port = freePort();
    const auto server = startServer({"--bind", "::1"}, port, "::1");
    RawConnection page(port, AF_INET6);
    if (!page.connected()) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    const std::string here = "[::1]:" + std::to_string(port);
    ASSERT_TRUE(page.send("GET /usagi/info.php HTTP/1.1\r\nHost: " + here + "\r\nConnection: close\r\n\r\n"));
    const std::string answer = page.readUntilClosed(5);
    EXPECT_NE(answer.find("\"http://" + here + "/promo/banner_a.png\""), std::string::npos) << answer;
}

// Forty clients each hold a connection with half a request and add a byte every 100 ms, for as
// long as the player waits: the player is still served, before any of them reaches its time-out.
TEST(PromoServer, APlayerIsServedWhileFortySlowClientsHoldHalfARequest) {
    const int port = freePort();
    const auto server = startServer({}, port);
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 40; ++i) {
        slow.push_back(std::make_unique<RawConnection>(port));
        ASSERT_TRUE(slow.back()->send(i % 2 ? "GET /usagi/info.php HTTP/1.1\r\nHost: x\r\n"
                                            : "POST /x HTTP/1.1\r\nContent-Length: 1000\r\n\r\nabc"));
    }
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        while (!done) {
            for (auto& c : slow) {
                c->send("X-A: b\r\n");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    httplib::Client player("127.0.0.1", port);
    // Well within the server's own time-out of 10 s, which would free the workers otherwise.
    player.set_connection_timeout(4);
    player.set_read_timeout(4);
    const auto res = player.Get("/promo/banner_a.png");
    done = true;
    trickle.join();
    ASSERT_TRUE(res) << "the player was not served";
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "image/png");
}

TEST_F(SiteServer, ARequestThatDoesNotArriveInTimeIsDropped) {
    const struct {
        const char* what;
        const char* start;
        const char* drip; // sent every 100 ms
        const char* answer;
    } cases[] = {
        {"a head sent a byte at a time", "GET /index.html HTTP/1.1\r\nHost: x\r\nX-Slow: ", "a", "HTTP/1.1 408 "},
        {"a body sent a byte at a time", "POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n", "a",
         "HTTP/1.1 408 "},
        {"a connection that sends nothing", "", "", ""},
    };
    std::vector<std::unique_ptr<RawConnection>> clients;
    for (const auto& c : cases) {
        clients.push_back(std::make_unique<RawConnection>(port));
        ASSERT_TRUE(clients.back()->send(c.start)) << c.what;
    }
    std::atomic<bool> done{false};
    std::thread drip([&] {
        while (!done) {
            for (size_t i = 0; i < clients.size(); ++i) {
                clients[i]->send(cases[i].drip);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    // The server's time-out here is 2 s; each is closed soon after it, with a 408 once it sent
    // something.
    for (size_t i = 0; i < clients.size(); ++i) {
        bool closed = false;
        const std::string answer = clients[i]->readUntilClosed(8, &closed);
        EXPECT_TRUE(closed) << cases[i].what;
        EXPECT_EQ(answer.substr(0, std::string(cases[i].answer).size()), cases[i].answer) << cases[i].what;
    }
    done = true;
    drip.join();
    // And the server goes on.
    const auto res = get("/panel.js");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

// A server that may open 64 files holds fewer connections: forty slow clients and a player, and
// the ones that waited longest for their requests make room, with a 408.
TEST(PromoServer, WhenFullItClosesTheConnectionsThatWaitedLongest) {
    const int port = freePort();
    const auto server = startServer({}, port, "127.0.0.1", "ulimit -n 64; ");
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 40; ++i) {
        slow.push_back(std::make_unique<RawConnection>(port));
        ASSERT_TRUE(slow.back()->send("GET /usagi/info.php HTTP/1.1\r\nHost: x\r\n"));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    httplib::Client player("127.0.0.1", port);
    player.set_connection_timeout(4);
    player.set_read_timeout(4);
    const auto res = player.Get("/promo/banner_a.png");
    ASSERT_TRUE(res) << "the player was not served";
    EXPECT_EQ(res->status, 200);
    std::vector<bool> closed;
    for (auto& c : slow) {
        bool gone = false;
        const std::string answer = c->readUntilClosed(0.05, &gone);
        closed.push_back(gone && answer.rfind("HTTP/1.1 408 ", 0) == 0);
    }
    // The first of them, in the order they came (nine, where 32 are held), and none after those.
    const auto made = std::count(closed.begin(), closed.end(), true);
    EXPECT_GT(made, 0);
    EXPECT_LT(made, 40);
    EXPECT_EQ(std::count(closed.begin(), closed.begin() + made, true), made);
}

// Clients that ask for a large file and take none of it: the answers wait for them without a
// worker each, and each is dropped once it took nothing for the server's time-out.
const size_t kLarge = 16u << 20;

TEST(PromoServer, APlayerIsServedWhileTwelveClientsTakeNothingOfTheirAnswers) {
    TempDir site;
    write(site.path() + "/index.html", "page");
    write(site.path() + "/large.data", std::string(kLarge, 'd'));
    const int port = freePort();
    const auto server = startServer({"--web", site.path()}, port);
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 12; ++i) {
        slow.push_back(std::make_unique<RawConnection>(port, AF_INET, 4096));
        ASSERT_TRUE(slow.back()->send("GET /large.data HTTP/1.1\r\nHost: x\r\n\r\n"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    httplib::Client player("127.0.0.1", port);
    player.set_connection_timeout(4);
    player.set_read_timeout(4);
    const auto res = player.Get("/promo/banner_a.png");
    ASSERT_TRUE(res) << "the player was not served";
    EXPECT_EQ(res->status, 200);
}

TEST_F(SiteServer, AClientThatTakesNothingOfItsAnswerIsDropped) {
    write(site.path() + "/large.data", std::string(kLarge, 'd'));
    RawConnection c(port, AF_INET, 4096);
    ASSERT_TRUE(c.send("GET /large.data HTTP/1.1\r\nHost: x\r\n\r\n"));
    // The server's time-out here is 2 s.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    bool closed = false;
    const std::string answer = c.readUntilClosed(10, &closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u);
    EXPECT_LT(answer.size(), kLarge);
    // A client that does read gets it whole.
    const auto res = get("/large.data");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body.size(), kLarge);
}

TEST_F(SiteServer, AnswersTheRequestsOfAConnectionInTurn) {
    // Two requests and a third with a body, sent at once and in pieces: each is answered in turn,
    // and a body is never taken for a request of its own.
    RawConnection c(port);
    const std::string requests = "GET /panel.js HTTP/1.1\r\nHost: x\r\n\r\n"
                                 "POST /panel.js HTTP/1.1\r\nHost: x\r\nContent-Length: 37\r\n\r\n"
                                 "GET /index.html HTTP/1.1\r\nHost: x\r\n\r\n"
                                 "GET /index.html HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    // The first piece ends in the middle of the body.
    ASSERT_TRUE(c.send(requests.substr(0, 100)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(c.send(requests.substr(100)));
    bool closed = false;
    const std::string answers = c.readUntilClosed(5, &closed);
    EXPECT_TRUE(closed);
    std::vector<std::string> statuses;
    for (size_t at = 0; (at = answers.find("HTTP/1.1 ", at)) != std::string::npos; at += 9) {
        statuses.push_back(answers.substr(at + 9, 3));
    }
    EXPECT_EQ(statuses, (std::vector<std::string>{"200", "404", "200"})) << answers;
    EXPECT_NE(answers.find(std::string(4000, 'p')), std::string::npos);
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

TEST(PromoServer, RefusesANumericOptionThatIsNotWhollyANumberInRange) {
    struct Case {
        const char* option;
        const char* value;
        bool taken;
    };
    const Case cases[] = {
        {"--port", "8765abc", false}, {"--port", "abc", false},  {"--port", "", false},
        {"--port", " 8765", false},   {"--port", "8765 ", false}, {"--port", "+8765", false},
        {"--port", "-1", false},      {"--port", "0", false},     {"--port", "65536", false},
        {"--port", "0x50", false},    {"--port", "1e3", false},   {"--port", "80.0", false},
        {"--port", "99999999999999999999", false},
        {"--timeout", "10s", false},  {"--timeout", "", false},   {"--timeout", "0.05", false},
        {"--timeout", "3601", false}, {"--timeout", "1e1", false}, {"--timeout", "nan", false},
        {"--timeout", "inf", false},  {"--timeout", " 10", false}, {"--timeout", "10.", false},
        {"--timeout", ".5", false},   {"--timeout", "0x10", false}, {"--timeout", "-5", false},
        {"--port", "PORT", true},     {"--timeout", "0.5", true}, {"--timeout", "3600", true},
    };
    for (const Case& c : cases) {
        const std::string port = std::to_string(freePort());
        std::vector<std::string> args{kPromoServer};
        if (std::string(c.option) == "--port") {
            args.insert(args.end(), {"--port", c.value == std::string("PORT") ? "0" + port : c.value});
        } else {
            args.insert(args.end(), {"--port", port, c.option, c.value});
        }
        ChildProcess server(args, [] { ::dup2(1, 2); });
        const std::string said = server.readLine();
        if (c.taken) {
            EXPECT_NE(said.find("serving"), std::string::npos) << c.option << " '" << c.value << "': " << said;
            server.terminate();
        } else {
            // A value taken by mistake starts a server, which would never end of itself.
            const auto status = server.waitStatus(5);
            EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << c.option << " '" << c.value << "'";
            EXPECT_NE(said.find(std::string(c.option) + " wants"), std::string::npos)
                << c.option << " '" << c.value << "': " << said;
            EXPECT_NE(said.find("'" + std::string(c.value) + "'"), std::string::npos) << said;
        }
    }
}

} // namespace
