// The page's C library keeps times in 64 bits (web/scripts/emenv.sh sets the toolchain up so, and
// web/src/time64.js passes them to and from the browser): nothing the game or its libraries read
// of the clock, of a date or of a file's times wraps in 2038 or 2106. A toolchain that is not set
// up so stops the build here rather than giving a page that breaks in 2038.
#include <emscripten/emscripten.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/timeb.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

static_assert(sizeof(time_t) == 8,
              "the page's C library has a 32-bit time_t: build the page with make web, whose "
              "web/scripts/emenv.sh sets up emscripten with a 64-bit time_t");
static_assert(sizeof(timespec::tv_sec) == 8 && sizeof(timeval::tv_sec) == 8 && sizeof(timeval::tv_usec) == 8,
              "struct timespec and struct timeval must hold 64-bit times");
static_assert(sizeof(std::chrono::system_clock::rep) == 8, "the C++ clock must count in 64 bits");

namespace {

nlohmann::json fields(const std::tm& tm) {
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday, tm.tm_yday};
}

// A file's modification time as the game's own code reads it (std::filesystem), in seconds.
long long writtenSeconds(const char* path) {
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(path, ec);
    if (ec) {
        return -1;
    }
    return std::chrono::duration_cast<std::chrono::seconds>(written.time_since_epoch()).count();
}

} // namespace

extern "C" {

/// What the C library reads of the clock, of dates and of a file's times, as JSON: for a look at a
/// page's clock from its console, and for the tests, which set the browser's clock past 2038.
/// `stamp`: a time in seconds given to a file with utimensat, read back with stat.
EMSCRIPTEN_KEEPALIVE const char* usagi_web_clock(double stamp) {
    static std::string text;
    nlohmann::json j;
    time_t stored = 0;
    const time_t now = std::time(&stored);
    j["time"] = static_cast<long long>(now);
    j["timeStored"] = static_cast<long long>(stored);
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    j["clockGettime"] = {static_cast<long long>(ts.tv_sec), ts.tv_nsec};
    timeval tv{};
    gettimeofday(&tv, nullptr);
    j["gettimeofday"] = {static_cast<long long>(tv.tv_sec), static_cast<long long>(tv.tv_usec)};
    timeb tb{};
    ftime(&tb);
    j["ftime"] = static_cast<long long>(tb.time);
    j["systemClock"] = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    j["difftime"] = std::difftime(now, 0);

    std::tm utc{};
    std::tm local{};
    gmtime_r(&now, &utc);
    localtime_r(&now, &local);
    j["gmtime"] = fields(utc);
    j["localtime"] = fields(local);
    j["gmtoff"] = local.tm_gmtoff;
    j["timegm"] = static_cast<long long>(timegm(&utc));
    j["mktime"] = static_cast<long long>(std::mktime(&local));
    char text26[64] = {};
    std::strftime(text26, sizeof text26, "%Y-%m-%d %H:%M:%S", &utc);
    j["strftime"] = text26;

    // A file written now, and one given the asked time: outside the player's data, in memory only.
    const char* written = "/tmp/usagi-clock-written";
    const char* stamped = "/tmp/usagi-clock-stamped";
    for (const char* path : {written, stamped}) {
        if (FILE* f = std::fopen(path, "w")) {
            std::fputs("clock", f);
            std::fclose(f);
        }
    }
    const timespec times[2] = {{static_cast<time_t>(stamp), 0}, {static_cast<time_t>(stamp), 0}};
    j["utimensat"] = utimensat(AT_FDCWD, stamped, times, 0);
    struct stat st {};
    j["statWritten"] = ::stat(written, &st) == 0 ? static_cast<long long>(st.st_mtim.tv_sec) : -1;
    j["statStamped"] = ::stat(stamped, &st) == 0 ? static_cast<long long>(st.st_mtim.tv_sec) : -1;
    j["statStampedAtime"] = static_cast<long long>(st.st_atim.tv_sec);
    j["lastWriteWritten"] = writtenSeconds(written);
    j["lastWriteStamped"] = writtenSeconds(stamped);
    // No times at all: both become now.
    j["utimensatNow"] = utimensat(AT_FDCWD, stamped, nullptr, 0);
    j["statNow"] = ::stat(stamped, &st) == 0 ? static_cast<long long>(st.st_mtim.tv_sec) : -1;
    std::remove(written);
    std::remove(stamped);
    text = j.dump();
    return text.c_str();
}

} // extern "C"
