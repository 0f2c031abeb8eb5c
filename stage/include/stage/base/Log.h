#pragma once
#include <string>
#include <vector>

namespace stage {

/// The debug log: printf-style lines to the platform's log output (stderr until a back end installs
/// its own: SDL's log, which is logcat on Android). The last lines are kept for the state dump and for tests.
/// Lines carry no behaviour.
class Log {
public:
    /// Writes one line.
    static void write(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    /// Writes one line under a tag (the tag is kept in the line as "[tag] ").
    static void writeTagged(const char* tag, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    /// The most recent lines, oldest first (at most `capacity()`).
    static std::vector<std::string> recent();
    /// True if any kept line contains `needle`.
    static bool contains(const std::string& needle);
    /// Forgets the kept lines.
    static void clear();
    /// Whether lines also go to the log output (on by default).
    static void setEcho(bool echo);
    /// Where echoed lines go; null restores stderr. Set once at start-up, before threads log.
    using Output = void (*)(const std::string& line);
    static void setOutput(Output output);
    static constexpr size_t capacity() { return 200; }
};

} // namespace stage

#define STAGE_LOG(...) ::stage::Log::write(__VA_ARGS__)
