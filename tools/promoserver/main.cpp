// A promotion server for trying the game's info request by hand: it serves the info document and
// the banner pictures of a folder (assets/promo by default) on 127.0.0.1.
//
//   promoserver [--port N] [--bind ADDRESS] [--dir DIR] [--web SITE] [--timeout SECONDS]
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
#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "Connections.h"

namespace {

const char* const kUsage =
    "usage: promoserver [--port N] [--bind ADDRESS] [--dir DIR] [--web SITE] [--timeout SECONDS]\n"
    "  serves DIR/info.json (default: the source tree's assets/promo) and its pictures on\n"
    "  ADDRESS:N (default 127.0.0.1:8765), and with --web the game's page from SITE (make web\n"
    "  builds it in build-web/site). --bind 0.0.0.0 opens it to every network this machine is on.\n"
    "  A request's head, and then its body, must arrive within the time-out, and a client must take\n"
    "  some of its answer within it too (default 10 s).\n";

// A file as served: its bytes, shared by every answer that sends them, and their FNV-1a hash.
struct File {
    std::shared_ptr<const std::string> bytes;
    std::uint64_t hash = 0;
};

// The files read so far, each with what tells whether it changed since (a rebuilt page replaces
// them): read again only then. All of them together stay under kCacheBytes.
struct Cached {
    dev_t dev;
    ino_t ino;
    off_t size;
    timespec mtime;
    File file;
};
constexpr size_t kCacheBytes = 256u << 20;
std::mutex cacheMutex;
std::map<std::string, Cached> cache;
size_t cachedBytes = 0;

std::uint64_t fnv1a(const std::string& bytes) {
    std::uint64_t h = 1469598103934665603ull;
    for (const unsigned char c : bytes) {
        h = (h ^ c) * 1099511628211ull;
    }
    return h;
}

// Reads the regular file `name` directly in `folder`. The folder is the one named on the command
// line, links and all; below it no link is followed (a link in a served folder could reach any
// file this user may read) and nothing but a regular file is read (a pipe would hang the answer).
bool readFile(const std::string& folder, const std::string& name, File& out) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        return false;
    }
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return false;
    }
    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    ::close(dir);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    const std::string key = folder + "/" + name;
    const auto same = [&st](const Cached& c) {
        return c.dev == st.st_dev && c.ino == st.st_ino && c.size == st.st_size &&
               c.mtime.tv_sec == st.st_mtim.tv_sec && c.mtime.tv_nsec == st.st_mtim.tv_nsec;
    };
    {
        const std::lock_guard lock(cacheMutex);
        if (const auto it = cache.find(key); it != cache.end() && same(it->second)) {
            out = it->second.file;
            ::close(fd);
            return true;
        }
    }
    auto bytes = std::make_shared<std::string>();
    bytes->reserve(static_cast<size_t>(st.st_size));
    bool ok = true;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            bytes->append(buf, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            ok = n == 0;
            break;
        }
    }
    ::close(fd);
    if (!ok) {
        return false;
    }
    out.hash = fnv1a(*bytes);
    out.bytes = std::move(bytes);
    const std::lock_guard lock(cacheMutex);
    if (const auto it = cache.find(key); it != cache.end()) {
        cachedBytes -= it->second.file.bytes->size();
        cache.erase(it);
    }
    if (cachedBytes + out.bytes->size() > kCacheBytes) {
        cache.clear();
        cachedBytes = 0;
    }
    if (out.bytes->size() <= kCacheBytes) {
        cache.emplace(key, Cached{st.st_dev, st.st_ino, st.st_size, st.st_mtim, out});
        cachedBytes += out.bytes->size();
    }
    return true;
}

bool readFile(const std::string& folder, const std::string& name, std::string& out) {
    File file;
    if (!readFile(folder, name, file)) {
        return false;
    }
    out = *file.bytes;
    return true;
}

// Sends `file` as the answer's body: by reference, for as long as the client takes to read it.
void sendFile(httplib::Response& res, const File& file, const char* type) {
    promo::Server::lend(file.bytes);
    res.set_content_provider(file.bytes->size(), type,
                             [bytes = file.bytes](size_t offset, size_t length, httplib::DataSink& sink) {
                                 return sink.write(bytes->data() + offset, length);
                             });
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

// A strong validator of the bytes served: the hash of their content, and their coding.
std::string entityTag(const File& file, const char* coding) {
    char text[40];
    std::snprintf(text, sizeof text, "\"%016llx%s%s\"", static_cast<unsigned long long>(file.hash), *coding ? "-" : "",
                  coding);
    return text;
}

// If-None-Match: "*" alone, or a list of entity tags (weak ones too, as W/"..."), compared weakly
// with `tag`: a tag of the list whose quoted part equals it. A field that is neither matches
// nothing, so the file goes out whole: a 200 is never wrong, a 304 for another file is.
bool matchesTag(const std::string& header, const std::string& tag) {
    const auto space = [](char c) { return c == ' ' || c == '\t'; };
    size_t first = 0;
    while (first < header.size() && space(header[first])) {
        ++first;
    }
    size_t last = header.size();
    while (last > first && space(header[last - 1])) {
        --last;
    }
    if (header.compare(first, last - first, "*") == 0) {
        return true;
    }
    bool matched = false;
    bool any = false;
    size_t at = first;
    const auto skip = [&] {
        while (at < last && (space(header[at]) || header[at] == ',')) {
            ++at;
        }
    };
    for (skip(); at < last; skip()) {
        if (header.compare(at, 2, "W/") == 0) {
            at += 2;
        }
        if (at >= last || header[at] != '"') {
            return false;
        }
        const size_t close = header.find('"', at + 1);
        if (close == std::string::npos || close >= last) {
            return false;
        }
        for (size_t i = at + 1; i < close; ++i) {
            const auto c = static_cast<unsigned char>(header[i]);
            if (c < 0x21 || c == 0x7f) {
                return false;
            }
        }
        matched = matched || header.compare(at, close + 1 - at, tag) == 0;
        any = true;
        at = close + 1;
        while (at < last && space(header[at])) {
            ++at;
        }
        if (at < last && header[at] != ',') {
            return false;
        }
    }
    return any && matched;
}

bool isDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A host as a URL names it: an IPv4 address, an IPv6 address in brackets, or a host name of
// dot-separated labels (letters, digits and inner hyphens, 63 at most each, 253 in all).
bool isHost(const std::string& host) {
    unsigned char address[sizeof(in6_addr)];
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        return ::inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), address) == 1;
    }
    if (host.empty() || host.size() > 253 || host.back() == '.') {
        return false;
    }
    if (host.find_first_not_of("0123456789.") == std::string::npos) {
        return ::inet_pton(AF_INET, host.c_str(), address) == 1;
    }
    std::stringstream labels(host);
    for (std::string label; std::getline(labels, label, '.');) {
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-' ||
            !std::all_of(label.begin(), label.end(),
                         [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; })) {
            return false;
        }
    }
    return true;
}

// Where the document's pictures are: back here, under the name and port the client gave this
// server in its Host, when that is a host with a port of 1-65535 (without a port it names port 80,
// which is this server's only when it listens there); `fallback` otherwise, so that no client
// puts a stranger's address, or a broken one, into the answer.
std::string requestBase(const httplib::Request& req, int listening, const std::string& fallback) {
    const std::string field = req.get_header_value("Host");
    const size_t bracket = field.rfind(']');
    const size_t colon = field.rfind(':');
    const bool hasPort = colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
    const std::string host = hasPort ? field.substr(0, colon) : field;
    const std::string port = hasPort ? field.substr(colon + 1) : std::string();
    if (!isHost(host)) {
        return fallback;
    }
    if (!hasPort) {
        return listening == 80 ? "http://" + host : fallback;
    }
    if (!isDigits(port) || port.size() > 5 || std::stoi(port) < 1 || std::stoi(port) > 65535) {
        return fallback;
    }
    return "http://" + host + ":" + std::to_string(std::stoi(port));
}

// Serves SITE/name: the precompressed copy the client takes, with the caching headers of its kind.
bool serveSiteFile(const std::string& site, const std::string& name, const httplib::Request& req,
                   httplib::Response& res) {
    const char* type = siteType(name);
    if (!type) {
        return false;
    }
    File body;
    const char* coding = "";
    const std::string acceptEncoding = req.get_header_value("Accept-Encoding");
    if (accepts(acceptEncoding, "br") && readFile(site, name + ".br", body)) {
        coding = "br";
    } else if (accepts(acceptEncoding, "gzip") && readFile(site, name + ".gz", body)) {
        coding = "gzip";
    } else if (!readFile(site, name, body)) {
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
    const std::string tag = entityTag(body, coding);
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
    sendFile(res, body, type);
    return true;
}

// A numeric option's value: taken only when the whole of it is a plain decimal number (digits, and
// for a fraction one point between digits) within the range; "8765abc", " 80", "0x50", "1e3" and ""
// are refused, so that a mistyped value never starts a server on some other port or time-out.
std::optional<double> wholeNumber(const std::string& text, bool fraction, double low, double high) {
    size_t digits = 0, points = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(text[i]))) {
            ++digits;
        } else if (fraction && text[i] == '.' && points == 0 && i > 0 && i + 1 < text.size()) {
            ++points;
        } else {
            return std::nullopt;
        }
    }
    // Leading zeros aside, more digits than this cannot be in range: no overflow in the reading.
    const size_t significant = text.size() - std::min(text.find_first_not_of('0'), text.size());
    if (digits == 0 || significant > 12) {
        return std::nullopt;
    }
    const double value = std::strtod(text.c_str(), nullptr);
    if (!(value >= low && value <= high)) {
        return std::nullopt;
    }
    return value;
}

} // namespace

int main(int argc, char** argv) {
    int port = 8765;
    std::string bind = "127.0.0.1";
    std::string dir = USAGI_PROMO_DIR;
    std::string site;
    double timeout = 10;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            const auto value = wholeNumber(argv[++i], false, 1, 65535);
            if (!value) {
                std::fprintf(stderr, "promoserver: --port wants a whole number from 1 to 65535, not '%s'\n", argv[i]);
                return 2;
            }
            port = static_cast<int>(*value);
        } else if (arg == "--bind" && i + 1 < argc) {
            bind = argv[++i];
        } else if (arg == "--dir" && i + 1 < argc) {
            dir = argv[++i];
        } else if (arg == "--web" && i + 1 < argc) {
            site = argv[++i];
        } else if (arg == "--timeout" && i + 1 < argc) {
            const auto value = wholeNumber(argv[++i], true, 0.1, 3600);
            if (!value) {
                std::fprintf(stderr, "promoserver: --timeout wants a number of seconds from 0.1 to 3600, not '%s'\n",
                             argv[i]);
                return 2;
            }
            timeout = *value;
        } else if (arg == "-h" || arg == "--help") {
            std::printf("%s", kUsage);
            return 0;
        } else {
            std::fprintf(stderr, "promoserver: unknown argument %s\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    std::string page;
    if (!site.empty() && !readFile(site, "index.html", page)) {
        std::fprintf(stderr, "promoserver: no page in %s (make web builds it)\n", site.c_str());
        return 1;
    }
    std::string document;
    if (!readFile(dir, "info.json", document)) {
        std::fprintf(stderr, "promoserver: cannot read %s/info.json\n", dir.c_str());
        return 1;
    }
    const bool anyAddress = bind == "0.0.0.0" || bind == "::";
    const std::string shown = anyAddress ? "127.0.0.1" : bind;
    const std::string base =
        "http://" + (shown.find(':') != std::string::npos ? "[" + shown + "]" : shown) + ":" + std::to_string(port);

    promo::Server server;
    server.limits.head = server.limits.body = server.limits.send =
        std::chrono::milliseconds(static_cast<long long>(timeout * 1000));
    // No answer here is ever a part of a file (the connections leave out the fields that ask for
    // one), and the library would otherwise offer ranges to every HEAD request.
    server.set_default_headers({{"Accept-Ranges", "none"}});
    server.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
        const std::string name = lastSegment(req.path);
        File picture;
        const std::string file = req.path == "/" ? "index.html" : req.path.substr(1);
        if (!site.empty() && serveSiteFile(site, file, req, res)) {
            // served
        } else if (name == "info.php") {
            res.status = 200;
            std::string answer = document;
            const std::string here = requestBase(req, port, base);
            for (size_t at; (at = answer.find("@BASE@")) != std::string::npos;) {
                answer.replace(at, 6, here);
            }
            res.set_content(answer, "application/json; charset=utf-8");
        } else if (const char* type = pictureType(name); type && readFile(dir, name, picture)) {
            res.status = 200;
            sendFile(res, picture, type);
        } else {
            res.status = 404;
        }
        std::printf("%s %s -> %d\n", req.method.c_str(), req.path.c_str(), res.status);
        std::fflush(stdout);
    });
    if (std::string error; !server.bind(bind, port, error)) {
        std::fprintf(stderr,
                     "promoserver: cannot listen on %s port %d (%s): it is taken or not an address of this "
                     "machine (--port N picks another port; with make web-serve, WEB_PORT=N)\n",
                     bind.c_str(), port, error.c_str());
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
    if (!server.run()) {
        std::fprintf(stderr, "promoserver: cannot listen on %s:%d\n", bind.c_str(), port);
        return 1;
    }
    return 0;
}
