#pragma once
#include <string>
#include <vector>

namespace stage {

/// The log: printf-style lines to the platform's log output (stderr until a back end installs its
/// own: SDL's log, which is logcat on Android). Two channels:
///  - write(): what a player or maintainer should see (a refused file, a failed save or request,
///    where the data lives). Always on.
///  - debug(): the game's trace of what it does ("see the plist file at …" on every save, a line on
///    every key release). Off by default, as in a release build; setDebug(true) turns it on (the
///    program's --debug-log, and the tests that read these lines).
/// The last lines of both are kept for the state dump and for tests; a debug line written while
/// the channel is off is neither kept nor shown, so a long session's chatter cannot push the
/// failures a maintainer looks for out of the dump. Lines carry no behaviour.
class Log {
public:
    /// Writes one line on the always-on channel.
    static void write(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    /// Writes one line under a tag (the tag is kept in the line as "[tag] ").
    static void writeTagged(const char* tag, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    /// Writes one line on the debug channel; nothing at all while it is off.
    static void debug(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    /// A debug line under a tag, as writeTagged.
    static void debugTagged(const char* tag, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    /// Turns the debug channel on or off (off at start).
    static void setDebug(bool on);
    static bool debugEnabled();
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

    /// While one lives, the lines written on this thread go to the debug channel: for an attempt
    /// repeated after a failure that has already been said (a save tried again every frame on a
    /// full disk), so that the failure is told once, not sixty times a second.
    class AsDebug {
    public:
        explicit AsDebug(bool active = true);
        ~AsDebug();
        AsDebug(const AsDebug&) = delete;
        AsDebug& operator=(const AsDebug&) = delete;

    private:
        bool active_;
    };
};

} // namespace stage

#define STAGE_LOG(...) ::stage::Log::write(__VA_ARGS__)
#define STAGE_DEBUG(...) ::stage::Log::debug(__VA_ARGS__)
