#include "stage/base/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>

namespace stage {

namespace {
// Worker threads (HTTP) may log, so the ring is locked.
std::mutex gMutex;
std::deque<std::string> gLines;
bool gEcho = true;
// Read on every debug line, from any thread; set once at start-up (or by a test).
std::atomic<bool> gDebug{false};
// Open AsDebug scopes of this thread.
thread_local int tAsDebug = 0;

// Until a platform installs its own output, lines go where SDL's desktop log would put them, in
// the same form, so the base module needs no SDL.
void writeStderr(const std::string& line) {
    std::fprintf(stderr, "INFO: %s\n", line.c_str());
}
Log::Output gOutput = &writeStderr;

void keep(std::string line) {
    {
        std::lock_guard lock(gMutex);
        gLines.push_back(line);
        while (gLines.size() > Log::capacity()) {
            gLines.pop_front();
        }
    }
    if (gEcho) {
        gOutput(line);
    }
}

std::string format(const char* fmt, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n <= 0) {
        return {};
    }
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), fmt, args);
    out.resize(static_cast<size_t>(n));
    return out;
}

// One line, under `tag` when there is one; nothing is formatted for a line that is not kept.
void keepLine(bool kept, const char* tag, const char* fmt, va_list args) {
    if (!kept) {
        return;
    }
    std::string line = format(fmt, args);
    keep(tag ? std::string("[") + tag + "] " + line : std::move(line));
}

// An always-on line is a debug line while an AsDebug lives on this thread.
bool alwaysOnKept() {
    return tAsDebug == 0 || gDebug.load(std::memory_order_relaxed);
}
} // namespace

void Log::write(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    keepLine(alwaysOnKept(), nullptr, fmt, args);
    va_end(args);
}

void Log::writeTagged(const char* tag, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    keepLine(alwaysOnKept(), tag, fmt, args);
    va_end(args);
}

void Log::debug(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    keepLine(gDebug.load(std::memory_order_relaxed), nullptr, fmt, args);
    va_end(args);
}

void Log::debugTagged(const char* tag, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    keepLine(gDebug.load(std::memory_order_relaxed), tag, fmt, args);
    va_end(args);
}

void Log::setDebug(bool on) {
    gDebug.store(on, std::memory_order_relaxed);
}

bool Log::debugEnabled() {
    return gDebug.load(std::memory_order_relaxed);
}

Log::AsDebug::AsDebug(bool active) : active_(active) {
    if (active_) {
        ++tAsDebug;
    }
}

Log::AsDebug::~AsDebug() {
    if (active_) {
        --tAsDebug;
    }
}

std::vector<std::string> Log::recent() {
    std::lock_guard lock(gMutex);
    return {gLines.begin(), gLines.end()};
}

bool Log::contains(const std::string& needle) {
    std::lock_guard lock(gMutex);
    for (const auto& l : gLines) {
        if (l.find(needle) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void Log::clear() {
    std::lock_guard lock(gMutex);
    gLines.clear();
}

void Log::setEcho(bool echo) {
    gEcho = echo;
}

void Log::setOutput(Output output) {
    gOutput = output ? output : &writeStderr;
}

} // namespace stage
