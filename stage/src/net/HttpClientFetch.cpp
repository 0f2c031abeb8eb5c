// The HTTP client of the browser build: the page's own fetch() does the transfers, so there is no
// worker thread; fetch's promises settle on the main thread between frames, and each completion is
// still handed to the director's main-thread queue so that handlers run inside a frame, as on the
// desktop. The limits are the desktop's: a connect time-out (until the response's headers arrive),
// a whole-transfer time-out, a body size limit checked while the body streams in, and only http
// and https. fetch follows redirects by itself (the browser caps their number; it cannot be set
// lower), and answers across origins only where the server allows it (CORS).
#include "stage/net/HttpClient.h"

#include <emscripten/emscripten.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "stage/base/Log.h"
#include "stage/scene/Director.h"

// clang-format off
EM_JS(void, stage_fetch_start, (int id, const char* url, const char* headers, double maxBytes,
                                int connectMs, int totalMs), {
    const fetches = Module.stageFetches || (Module.stageFetches = new Map());
    const controller = new AbortController();
    const entry = {controller: controller, timer: 0, why: ""};
    fetches.set(id, entry);
    const headerLines = UTF8ToString(headers).split("\n").filter(function(l) { return l.length > 0; });
    const init = {method: "GET", headers: [], redirect: "follow", signal: controller.signal, cache: "no-store"};
    for (const line of headerLines) {
        const colon = line.indexOf(":");
        if (colon > 0) init.headers.push([line.slice(0, colon).trim(), line.slice(colon + 1).trim()]);
    }
    const abortFor = function(why) { if (!entry.why) { entry.why = why; controller.abort(); } };
    entry.timer = setTimeout(function() { abortFor("connection timed out after " + connectMs + " ms"); }, connectMs);
    const total = setTimeout(function() { abortFor("transfer timed out after " + totalMs + " ms"); }, totalMs);
    const finish = function(ok, status, bytes, error) {
        clearTimeout(entry.timer);
        clearTimeout(total);
        if (!fetches.has(id)) return; // abandoned
        fetches.delete(id);
        const size = bytes ? bytes.length : 0;
        const body = _malloc(size + 1);
        if (bytes) HEAPU8.set(bytes, body);
        const errorBytes = lengthBytesUTF8(error) + 1;
        const errorText = _malloc(errorBytes);
        stringToUTF8(error, errorText, errorBytes);
        _stage_fetch_done(id, ok ? 1 : 0, status, body, size, errorText);
        _free(body);
        _free(errorText);
    };
    let status = 0;
    fetch(UTF8ToString(url), init).then(function(response) {
        clearTimeout(entry.timer);
        status = response.status;
        const declared = Number(response.headers.get("Content-Length"));
        if (declared > maxBytes) {
            abortFor("body larger than " + maxBytes + " bytes");
            throw new Error(entry.why);
        }
        const reader = response.body.getReader();
        const chunks = [];
        let received = 0;
        const pump = function() {
            return reader.read().then(function(part) {
                if (part.done) return;
                received += part.value.length;
                if (received > maxBytes) {
                    abortFor("body larger than " + maxBytes + " bytes");
                    throw new Error(entry.why);
                }
                chunks.push(part.value);
                return pump();
            });
        };
        return pump().then(function() {
            const all = new Uint8Array(received);
            let at = 0;
            for (const c of chunks) { all.set(c, at); at += c.length; }
            const ok = status >= 200 && status <= 299;
            finish(ok, status, all, ok ? "" : "HTTP status " + status);
        });
    }).catch(function(e) {
        finish(false, entry.why ? 0 : status, null, entry.why || ("fetch failed: " + (e && e.message ? e.message : e)));
    });
});

EM_JS(void, stage_fetch_abandon_all, (), {
    const fetches = Module.stageFetches;
    if (!fetches) return;
    const all = Array.from(fetches.values());
    fetches.clear();
    for (const entry of all) { clearTimeout(entry.timer); entry.why = "abandoned"; entry.controller.abort(); }
});
// clang-format on

namespace stage {

namespace {

// Only absolute http and https addresses: fetch would resolve anything else against the page.
bool isWebUrl(const std::string& url) {
    auto starts = [&url](const char* prefix) {
        const size_t n = std::strlen(prefix);
        if (url.size() <= n) {
            return false;
        }
        for (size_t i = 0; i < n; ++i) {
            if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) {
                return false;
            }
        }
        return true;
    };
    return starts("http://") || starts("https://");
}

// A header line that could smuggle a second line into the request is not sent.
bool isPlainLine(const std::string& line) {
    return line.find_first_of("\r\n") == std::string::npos;
}

} // namespace

struct HttpClient::Worker {
    struct InFlight {
        HttpRequest request;
        std::uint64_t generation = 0;
    };
    std::map<int, InFlight> inFlight;
    int nextId = 1;
};

struct HttpClient::State {
    mutable std::mutex mutex; // guards limits, as on the desktop; there is only the main thread here
    Limits limits;
    Worker transfers;
    std::uint64_t generation = 0;
    std::size_t pending = 0;
    bool networkEnabled = true;
};

namespace {
// What becomes of a settled transfer; set by the one client, which alone sees its state.
std::function<void(int, HttpResponse)>& settled() {
    static std::function<void(int, HttpResponse)> handler;
    return handler;
}
} // namespace

void HttpClient::answer(const std::shared_ptr<State>& state, std::uint64_t generation, HttpRequest request,
                        HttpResponse response) {
    Director::getInstance()->performInMainThread(
        [state, generation, request = std::move(request), response = std::move(response)]() {
            if (generation != state->generation) {
                return; // sent before a shutdown
            }
            --state->pending;
            const std::shared_ptr<const void> keep = request.owner.lock();
            if (request.hasOwner && !keep) {
                return; // its owner is gone
            }
            if (request.onComplete) {
                request.onComplete(response);
            }
        });
}

HttpClient& HttpClient::getInstance() {
    static HttpClient client;
    return client;
}

HttpClient::HttpClient() : state_(std::make_shared<State>()) {
    settled() = [state = state_](int id, HttpResponse response) {
        auto it = state->transfers.inFlight.find(id);
        if (it == state->transfers.inFlight.end()) {
            return; // abandoned by a shutdown
        }
        Worker::InFlight done = std::move(it->second);
        state->transfers.inFlight.erase(it);
        answer(state, done.generation, std::move(done.request), std::move(response));
    };
}

HttpClient::~HttpClient() {
    shutdown();
    settled() = nullptr;
}

void HttpClient::setLimits(const Limits& limits) {
    const std::lock_guard lock(state_->mutex);
    state_->limits = limits;
}

HttpClient::Limits HttpClient::getLimits() const {
    const std::lock_guard lock(state_->mutex);
    return state_->limits;
}

void HttpClient::setNetworkEnabled(bool enabled) {
    state_->networkEnabled = enabled;
}

std::size_t HttpClient::pendingCount() const {
    return state_->pending;
}

void HttpClient::send(HttpRequest request) {
    State& s = *state_;
    auto refuse = [this, &s](HttpRequest refused, std::string why) {
        ++s.pending;
        HttpResponse failed;
        failed.error = std::move(why);
        answer(state_, s.generation, std::move(refused), std::move(failed));
    };
    if (!s.networkEnabled) {
        refuse(std::move(request), "network off");
        return;
    }
    if (!isWebUrl(request.url) || !isPlainLine(request.url)) {
        const std::string why = "not an http or https address: " + request.url;
        refuse(std::move(request), why);
        return;
    }
    std::string headers;
    for (const std::string& line : request.headers) {
        if (!isPlainLine(line)) {
            refuse(std::move(request), "a header line holds a line break");
            return;
        }
        headers += line;
        headers += '\n';
    }
    const Limits limits = getLimits();
    const int id = s.transfers.nextId++;
    const std::string url = request.url;
    const double maxBytes = static_cast<double>(request.maxBodyBytes);
    s.transfers.inFlight.emplace(id, Worker::InFlight{std::move(request), s.generation});
    ++s.pending;
    stage_fetch_start(id, url.c_str(), headers.c_str(), maxBytes, static_cast<int>(limits.connectTimeout.count()),
                      static_cast<int>(limits.totalTimeout.count()));
}

void HttpClient::shutdown() {
    State& s = *state_;
    ++s.generation;
    s.pending = 0;
    s.transfers.inFlight.clear();
    stage_fetch_abandon_all();
}

} // namespace stage

// Called by the page's script when a transfer settles (on the main thread, between frames).
extern "C" EMSCRIPTEN_KEEPALIVE void stage_fetch_done(int id, int ok, int status, const char* body, int size,
                                                      const char* error) {
    stage::HttpResponse response;
    response.succeeded = ok != 0;
    response.status = status;
    // As on the desktop, an answer with an error status keeps its body; a broken transfer has none.
    response.body.assign(body, static_cast<std::size_t>(size));
    if (!response.succeeded) {
        response.error = error;
    }
    if (auto& handler = stage::settled()) {
        handler(id, std::move(response));
    }
}
