// A promotion server for trying the game's info request by hand: it serves the info document and
// the banner pictures of a folder (assets/promo by default) on 127.0.0.1.
//
//   promoserver [--port N] [--bind ADDRESS] [--dir DIR] [--web SITE]
//
// Any path whose last segment is "info.php" answers with DIR/info.json, its "@BASE@" replaced by
// the address the request was sent to (its Host), so the picture URLs inside point back here under
// whatever name the client used for this server. Any other path answers with the file of DIR named
// by its last segment, if that is a plain picture name.
//
// With --web SITE it serves the browser build's page too (make web puts it in build-web/site): "/"
// and the plain files of SITE itself, as a static host would. Each file goes out as the brotli or
// gzip copy that make web wrote beside it when the client takes that encoding (nothing is
// compressed here, per request); a name that carries its content hash is cached for a year, and
// every other file is revalidated by its ETag, so a repeat visit moves nothing it already has.
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace {

const char* const kUsage =
    "usage: promoserver [--port N] [--bind ADDRESS] [--dir DIR] [--web SITE]\n"
    "  serves DIR/info.json (default: the source tree's assets/promo) and its pictures on\n"
    "  ADDRESS:N (default 127.0.0.1:8765), and with --web the game's page from SITE (make web\n"
    "  builds it in build-web/site). --bind 0.0.0.0 opens it to every network this machine is on.\n";

bool readFile(const std::string& path, std::string& out) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

std::string lastSegment(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string extensionOf(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Only names of the folder's own pictures: letters, digits, '_' and '-', then .png or .jpg.
const char* pictureType(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == 0 || dot == std::string::npos) {
        return nullptr;
    }
    for (size_t i = 0; i < dot; ++i) {
        const char c = name[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') {
            return nullptr;
        }
    }
    const std::string ext = name.substr(dot + 1);
    return ext == "png" ? "image/png" : (ext == "jpg" || ext == "jpeg") ? "image/jpeg" : nullptr;
}

// The page's files: plain names directly in SITE (letters, digits, '_', '-' and inner dots), of
// the kinds a page is made of. Nothing in a subfolder, no hidden file, no other kind is served.
const char* siteType(const std::string& name) {
    if (name.empty() || name.front() == '.' || name.back() == '.' || name.find("..") != std::string::npos) {
        return nullptr;
    }
    for (const char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') {
            return nullptr;
        }
    }
    static const struct {
        const char* ext;
        const char* type;
    } kTypes[] = {
        {"html", "text/html; charset=utf-8"}, {"js", "text/javascript; charset=utf-8"},
        {"wasm", "application/wasm"},         {"data", "application/octet-stream"},
        {"json", "application/json"},         {"webmanifest", "application/manifest+json"},
        {"png", "image/png"},                 {"jpg", "image/jpeg"},
        {"ico", "image/x-icon"},              {"ttf", "font/ttf"},
        {"txt", "text/plain; charset=utf-8"},
    };
    const std::string ext = extensionOf(name);
    for (const auto& t : kTypes) {
        if (ext == t.ext) {
            return t.type;
        }
    }
    return nullptr;
}

// make web names the files that never change under their name "stem.<16 hex digits>.ext".
bool carriesContentHash(const std::string& name) {
    const size_t last = name.rfind('.');
    if (last == std::string::npos || last < 17) {
        return false;
    }
    const size_t first = last - 17;
    if (name[first] != '.') {
        return false;
    }
    for (size_t i = first + 1; i < last; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(name[i])) || std::isupper(static_cast<unsigned char>(name[i]))) {
            return false;
        }
    }
    return first > 0;
}

// Whether Accept-Encoding takes `coding` (a "q=0" refuses it; "*" takes any not named).
bool accepts(const std::string& header, const std::string& coding) {
    bool star = false;
    std::stringstream list(header);
    for (std::string item; std::getline(list, item, ',');) {
        std::string token;
        std::string params;
        const size_t semi = item.find(';');
        token = item.substr(0, semi);
        params = semi == std::string::npos ? "" : item.substr(semi + 1);
        auto trim = [](std::string& s) {
            while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.erase(s.begin());
            while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
            for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        };
        trim(token);
        trim(params);
        bool refused = false;
        if (params.rfind("q=", 0) == 0) {
            refused = std::strtod(params.c_str() + 2, nullptr) <= 0.0;
        }
        if (token == coding) {
            return !refused;
        }
        if (token == "*") {
            star = !refused;
        }
    }
    return star;
}

// A strong validator of the bytes served: 64-bit FNV-1a of the content, and its coding.
std::string entityTag(const std::string& body, const char* coding) {
    std::uint64_t h = 1469598103934665603ull;
    for (const unsigned char c : body) {
        h = (h ^ c) * 1099511628211ull;
    }
    char text[40];
    std::snprintf(text, sizeof text, "\"%016llx%s%s\"", static_cast<unsigned long long>(h), *coding ? "-" : "",
                  coding);
    return text;
}

// If-None-Match holds a list of tags (weak ones too, as W/"..."), or "*".
bool matchesTag(const std::string& header, const std::string& tag) {
    return header.find('*') != std::string::npos || header.find(tag) != std::string::npos;
}

// The Host a request named, when it is a plain host name or address with an optional port: the
// document's picture addresses are built from it, so anything else falls back to `fallback`.
std::string requestBase(const httplib::Request& req, const std::string& fallback) {
    const std::string host = req.get_header_value("Host");
    if (host.empty() || host.size() > 255) {
        return fallback;
    }
    for (const char c : host) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != ':' && c != '[' &&
            c != ']') {
            return fallback;
        }
    }
    return "http://" + host;
}

// Serves SITE/name: the precompressed copy the client takes, with the caching headers of its kind.
bool serveSiteFile(const std::string& site, const std::string& name, const httplib::Request& req,
                   httplib::Response& res) {
    const char* type = siteType(name);
    if (!type) {
        return false;
    }
    const std::string path = site + "/" + name;
    auto body = std::make_shared<std::string>();
    const char* coding = "";
    const std::string acceptEncoding = req.get_header_value("Accept-Encoding");
    if (accepts(acceptEncoding, "br") && readFile(path + ".br", *body)) {
        coding = "br";
    } else if (accepts(acceptEncoding, "gzip") && readFile(path + ".gz", *body)) {
        coding = "gzip";
    } else if (!readFile(path, *body)) {
        return false;
    }
    res.set_header("Vary", "Accept-Encoding");
    if (carriesContentHash(name)) {
        res.set_header("Cache-Control", "public, max-age=31536000, immutable");
    } else {
        // The page may be rebuilt while it is served: every use asks, and an unchanged file costs
        // a 304 without a body.
        res.set_header("Cache-Control", "no-cache");
    }
    const std::string tag = entityTag(*body, coding);
    res.set_header("ETag", tag);
    if (matchesTag(req.get_header_value("If-None-Match"), tag)) {
        res.status = 304;
        return true;
    }
    res.status = 200;
    if (*coding) {
        res.set_header("Content-Encoding", coding);
    }
    // A content provider of known length goes out as it is: the library compresses only bodies.
    res.set_content_provider(body->size(), type,
                             [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                 return sink.write(body->data() + offset, length);
                             });
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int port = 8765;
    std::string bind = "127.0.0.1";
    std::string dir = USAGI_PROMO_DIR;
    std::string site;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else if (arg == "--bind" && i + 1 < argc) {
            bind = argv[++i];
        } else if (arg == "--dir" && i + 1 < argc) {
            dir = argv[++i];
        } else if (arg == "--web" && i + 1 < argc) {
            site = argv[++i];
        } else if (arg == "-h" || arg == "--help") {
            std::printf("%s", kUsage);
            return 0;
        } else {
            std::fprintf(stderr, "promoserver: unknown argument %s\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    if (port <= 0 || port > 65535) {
        std::fprintf(stderr, "promoserver: --port wants 1 to 65535\n");
        return 2;
    }
    std::string page;
    if (!site.empty() && !readFile(site + "/index.html", page)) {
        std::fprintf(stderr, "promoserver: no page in %s (make web builds it)\n", site.c_str());
        return 1;
    }
    std::string document;
    if (!readFile(dir + "/info.json", document)) {
        std::fprintf(stderr, "promoserver: cannot read %s/info.json\n", dir.c_str());
        return 1;
    }
    const bool anyAddress = bind == "0.0.0.0" || bind == "::";
    const std::string shown = anyAddress ? "127.0.0.1" : bind;
    const std::string base =
        "http://" + (shown.find(':') != std::string::npos ? "[" + shown + "]" : shown) + ":" + std::to_string(port);

    httplib::Server server;
    // Only SO_REUSEADDR: a restart binds at once over the last run's connections in TIME_WAIT, and
    // a second server on a port that is in use is refused (SO_REUSEPORT would let it share).
    server.set_socket_options([](socket_t sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
        const std::string name = lastSegment(req.path);
        std::string body;
        const std::string file = req.path == "/" ? "index.html" : req.path.substr(1);
        if (!site.empty() && serveSiteFile(site, file, req, res)) {
            // served
        } else if (name == "info.php") {
            res.status = 200;
            std::string answer = document;
            const std::string here = requestBase(req, base);
            for (size_t at; (at = answer.find("@BASE@")) != std::string::npos;) {
                answer.replace(at, 6, here);
            }
            res.set_content(answer, "application/json; charset=utf-8");
        } else if (const char* type = pictureType(name); type && readFile(dir + "/" + name, body)) {
            res.status = 200;
            res.set_content(body, type);
        } else {
            res.status = 404;
        }
        std::printf("%s %s -> %d\n", req.method.c_str(), req.path.c_str(), res.status);
        std::fflush(stdout);
    });
    if (!server.bind_to_port(bind.c_str(), port)) {
        std::fprintf(stderr,
                     "promoserver: cannot listen on %s port %d: it is taken or not an address of this machine "
                     "(--port N picks another port; with make web-serve, WEB_PORT=N)\n",
                     bind.c_str(), port);
        return 1;
    }
    // Ctrl-C and a plain kill stop the server, from a thread of their own: stopping it from a
    // signal handler races with the listening loop, which may then never notice.
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr); // the server's threads inherit the mask
    std::thread([&server, stopping] {
        int signal = 0;
        sigwait(&stopping, &signal);
        while (!server.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        server.stop();
    }).detach();
    std::printf("promoserver: serving %s on %s/info.php (Ctrl-C stops)\n", dir.c_str(), base.c_str());
    if (!site.empty()) {
        std::printf("promoserver: the game's page is at %s/\n", base.c_str());
    }
    if (anyAddress) {
        std::printf("promoserver: listening on every address of this machine: open to its networks\n");
    }
    std::fflush(stdout);
    if (!server.listen_after_bind()) {
        std::fprintf(stderr, "promoserver: cannot listen on %s:%d\n", bind.c_str(), port);
        return 1;
    }
    return 0;
}
