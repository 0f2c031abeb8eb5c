#include "stage/net/HttpClient.h"

#include <curl/curl.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "stage/base/Log.h"
#include "stage/scene/Director.h"

namespace stage {

namespace {

// Long enough for a worker that is only closing sockets, short enough that nobody notices at exit.
constexpr std::chrono::milliseconds kStopWait{500};
// How long the worker sleeps when nothing happens; a send or a stop wakes it at once.
constexpr int kIdlePollMs = 1000;

struct Queued {
    HttpRequest request;
    HttpClient::Limits limits;
    std::uint64_t generation = 0;
};

struct Transfer {
    Queued queued;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string body;
    bool tooLarge = false;
    char error[CURL_ERROR_SIZE] = {};

    ~Transfer() {
        if (easy) {
            curl_easy_cleanup(easy);
        }
        curl_slist_free_all(headers);
    }
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (bytes > t->queued.request.maxBodyBytes - t->body.size()) {
        t->tooLarge = true;
        return 0; // ends the transfer with a write error
    }
    t->body.append(data, bytes);
    return bytes;
}

// Sets up one easy handle; false when libcurl refuses an option (the request then fails at once).
bool configure(Transfer& t) {
    const HttpRequest& r = t.queued.request;
    const HttpClient::Limits& l = t.queued.limits;
    for (const std::string& line : r.headers) {
        curl_slist* more = curl_slist_append(t.headers, line.c_str());
        if (!more) {
            return false;
        }
        t.headers = more;
    }
    CURL* e = t.easy;
    bool ok = curl_easy_setopt(e, CURLOPT_URL, r.url.c_str()) == CURLE_OK;
    // Nothing from the server may lead the client to another protocol (file://, ftp://...).
    ok = ok && curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_MAXREDIRS, l.maxRedirects) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_HTTPGET, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(l.connectTimeout.count())) ==
                   CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(l.totalTimeout.count())) == CURLE_OK;
    // A declared length over the limit is refused before the body comes; onBody catches the rest.
    ok = ok &&
         curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(r.maxBodyBytes)) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_WRITEDATA, &t) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error) == CURLE_OK;
    // Signals would reach the game's threads; time-outs work without them.
    ok = ok && curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    return ok;
}

HttpResponse responseOf(Transfer& t, CURLcode code) {
    HttpResponse r;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &r.status);
    if (code == CURLE_OK) {
        r.succeeded = r.status >= 200 && r.status <= 299;
        if (!r.succeeded) {
            r.error = "HTTP status " + std::to_string(r.status);
        }
        r.body = std::move(t.body);
    } else if (t.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        r.error = "body larger than " + std::to_string(t.queued.request.maxBodyBytes) + " bytes";
    } else {
        r.error = t.error[0] ? t.error : curl_easy_strerror(code);
    }
    return r;
}

// Only absolute http and https addresses: libcurl would otherwise guess a scheme for "name.png"
// and look the name up as a host.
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

} // namespace

struct HttpClient::State {
    mutable std::mutex mutex; // guards limits
    Limits limits;
    // The rest is touched on the main thread only.
    std::shared_ptr<Worker> worker;
    std::uint64_t generation = 0;
    std::size_t pending = 0;
    bool networkEnabled = true;
};

struct HttpClient::Worker {
    std::mutex mutex;
    std::condition_variable finishedCv;
    std::vector<Queued> incoming;
    bool stop = false;
    bool finished = false;
    CURLM* multi = nullptr;
    std::thread thread;

    // Runs on the worker thread until stop is set.
    void run(const std::shared_ptr<State>& state);
    void start(Queued q, std::map<CURL*, std::unique_ptr<Transfer>>& active,
               const std::shared_ptr<State>& state);
    // Hands `response` to the main thread; dropped there if the client was shut down meanwhile.
    void deliver(Queued& q, HttpResponse response, const std::shared_ptr<State>& state);
};

void HttpClient::Worker::deliver(Queued& q, HttpResponse response, const std::shared_ptr<State>& state) {
    {
        const std::lock_guard lock(mutex);
        if (stop) {
            return;
        }
    }
    answer(state, q.generation, std::move(q.request), std::move(response));
}

void HttpClient::Worker::start(Queued q, std::map<CURL*, std::unique_ptr<Transfer>>& active,
                               const std::shared_ptr<State>& state) {
    auto t = std::make_unique<Transfer>();
    t->queued = std::move(q);
    t->easy = curl_easy_init();
    if (!t->easy || !configure(*t) || curl_multi_add_handle(multi, t->easy) != CURLM_OK) {
        HttpResponse failed;
        failed.error = "the request could not be set up";
        deliver(t->queued, std::move(failed), state);
        return;
    }
    CURL* easy = t->easy;
    active.emplace(easy, std::move(t));
}

void HttpClient::Worker::run(const std::shared_ptr<State>& state) {
    std::map<CURL*, std::unique_ptr<Transfer>> active;
    for (;;) {
        std::vector<Queued> fresh;
        {
            const std::lock_guard lock(mutex);
            if (stop) {
                break;
            }
            fresh.swap(incoming);
        }
        for (Queued& q : fresh) {
            start(std::move(q), active, state);
        }
        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE) {
                continue;
            }
            // The message dies with the handle: copy what we need first.
            CURL* easy = msg->easy_handle;
            const CURLcode code = msg->data.result;
            auto it = active.find(easy);
            if (it == active.end()) {
                continue;
            }
            std::unique_ptr<Transfer> t = std::move(it->second);
            active.erase(it);
            curl_multi_remove_handle(multi, easy);
            HttpResponse response = responseOf(*t, code);
            deliver(t->queued, std::move(response), state);
        }
        curl_multi_poll(multi, nullptr, 0, kIdlePollMs, nullptr);
    }
    // Abandoned transfers: closing their sockets is all that is left to do.
    for (auto& [easy, t] : active) {
        curl_multi_remove_handle(multi, easy);
    }
    active.clear();
    curl_multi_cleanup(multi);
    const std::lock_guard lock(mutex);
    multi = nullptr;
    finished = true;
    finishedCv.notify_all();
}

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
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpClient::~HttpClient() {
    shutdown();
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
    // Refusals are answered like any other failure, in a later frame, so callers see one behaviour.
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
    if (!isWebUrl(request.url)) {
        const std::string why = "not an http or https address: " + request.url;
        refuse(std::move(request), why);
        return;
    }
    if (!s.worker) {
        auto worker = std::make_shared<Worker>();
        worker->multi = curl_multi_init();
        if (!worker->multi) {
            refuse(std::move(request), "cannot start the transfer worker");
            return;
        }
        // The thread shares the worker, so a worker left behind at shutdown still has its state.
        worker->thread = std::thread([worker, state = state_] { worker->run(state); });
        s.worker = std::move(worker);
    }
    Queued q{std::move(request), getLimits(), s.generation};
    ++s.pending;
    const std::lock_guard lock(s.worker->mutex);
    s.worker->incoming.push_back(std::move(q));
    curl_multi_wakeup(s.worker->multi);
}

void HttpClient::shutdown() {
    State& s = *state_;
    ++s.generation;
    s.pending = 0;
    std::shared_ptr<Worker> worker = std::move(s.worker);
    if (!worker) {
        return;
    }
    std::unique_lock lock(worker->mutex);
    worker->stop = true;
    curl_multi_wakeup(worker->multi); // still valid: the worker frees it only after it saw stop
    const bool finished = worker->finishedCv.wait_for(lock, kStopWait, [&] { return worker->finished; });
    lock.unlock();
    if (finished) {
        worker->thread.join();
    } else {
        // Stuck inside libcurl (a name lookup cannot be interrupted): the process does not wait.
        Log::write("http: the transfer worker did not stop in time; left behind");
        worker->thread.detach();
    }
}

} // namespace stage
