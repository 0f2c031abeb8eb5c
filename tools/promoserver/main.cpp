// A promotion server for trying the game's info request by hand: it serves the info document and
// the banner pictures of a folder (assets/promo by default) on 127.0.0.1.
//
//   promoserver [--port N] [--dir DIR]
//
// Any path whose last segment is "info.php" answers with DIR/info.json, its "@BASE@" replaced by
// this server's own address, so the picture URLs inside point back here. Any other path answers
// with the file of DIR named by its last segment, if that is a plain picture name.
//
// With --web SITE it serves the browser build's page too (make web puts it in build-web/site): "/"
// and the page's own few files, so that the page and its info document come from one origin.
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

const char* const kUsage = "usage: promoserver [--port N] [--dir DIR] [--web SITE]\n"
                           "  serves DIR/info.json (default: the source tree's assets/promo) and its\n"
                           "  pictures on 127.0.0.1:N (default 8765), and with --web the game's page\n"
                           "  from SITE (make web builds it in build-web/site)\n";

// The page's files by their request paths: nothing else of SITE is ever served.
const char* pageFileType(const std::string& path, std::string& file) {
    static const struct {
        const char* path;
        const char* file;
        const char* type;
    } kFiles[] = {
        {"/", "index.html", "text/html; charset=utf-8"},
        {"/index.html", "index.html", "text/html; charset=utf-8"},
        {"/usagi.js", "usagi.js", "text/javascript"},
        {"/usagi.wasm", "usagi.wasm", "application/wasm"},
        {"/usagi.data", "usagi.data", "application/octet-stream"},
        // The page's own script and its panels, which draw on the game's frame in the game's font.
        {"/page.js", "page.js", "text/javascript"},
        {"/panel.js", "panel.js", "text/javascript"},
        {"/frame.png", "frame.png", "image/png"},
        {"/m_setofont.ttf", "m_setofont.ttf", "font/ttf"},
    };
    for (const auto& f : kFiles) {
        if (path == f.path) {
            file = f.file;
            return f.type;
        }
    }
    return nullptr;
}

bool readFile(const std::string& path, std::string& out) {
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

// The library shares its port with other listeners; a second server on a taken port would start
// without a word and answer only some of the requests. A plain bind tells.
bool portIsFree(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return free;
}

httplib::Server* gServer = nullptr;

} // namespace

int main(int argc, char** argv) {
    int port = 8765;
    std::string dir = USAGI_PROMO_DIR;
    std::string site;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            port = std::atoi(argv[++i]);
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
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    for (size_t at; (at = document.find("@BASE@")) != std::string::npos;) {
        document.replace(at, 6, base);
    }

    if (!portIsFree(port)) {
        std::fprintf(stderr, "promoserver: port %d is taken (--port picks another)\n", port);
        return 1;
    }
    httplib::Server server;
    server.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
        const std::string name = lastSegment(req.path);
        std::string body;
        std::string file;
        if (const char* type = site.empty() ? nullptr : pageFileType(req.path, file);
            type && readFile(site + "/" + file, body)) {
            res.status = 200;
            // The page may be rebuilt while it is served: a reload must fetch the new one.
            res.set_header("Cache-Control", "no-cache");
            res.set_content(body, type);
        } else if (name == "info.php") {
            res.status = 200;
            res.set_content(document, "application/json; charset=utf-8");
        } else if (const char* type = pictureType(name); type && readFile(dir + "/" + name, body)) {
            res.status = 200;
            res.set_content(body, type);
        } else {
            res.status = 404;
        }
        std::printf("%s %s -> %d\n", req.method.c_str(), req.path.c_str(), res.status);
        std::fflush(stdout);
    });
    gServer = &server;
    std::signal(SIGINT, [](int) { gServer->stop(); });
    std::signal(SIGTERM, [](int) { gServer->stop(); });
    std::printf("promoserver: serving %s on %s/info.php (Ctrl-C stops)\n", dir.c_str(), base.c_str());
    if (!site.empty()) {
        std::printf("promoserver: the game's page is at %s/\n", base.c_str());
    }
    std::fflush(stdout);
    if (!server.listen("127.0.0.1", port)) {
        std::fprintf(stderr, "promoserver: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    return 0;
}
