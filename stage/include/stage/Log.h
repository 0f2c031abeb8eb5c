#pragma once
#include <string>
#include <vector>

namespace stage {

/// The debug log: printf-style lines through SDL's log (stderr on desktop, logcat on Android). The
/// last lines are kept for the state dump and for tests. Lines carry no behaviour.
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
    /// Whether lines also go to SDL's log output (on by default).
    static void setEcho(bool echo);
    static constexpr size_t capacity() { return 200; }
};

} // namespace stage

#define STAGE_LOG(...) ::stage::Log::write(__VA_ARGS__)
