#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// How the usagi program was asked to run: from its command line, with the automation settings also
/// taken from the environment (USAGI_DATA_DIR, USAGI_RESOURCES, USAGI_SEED, USAGI_EPOCH,
/// USAGI_INFO_URL). The command line wins over the environment.
struct LaunchOptions {
    /// The largest window side accepted: a window no screen has is a typing mistake.
    static constexpr int kMaxWindowSide = 8192;

    bool headless = false;
    std::string script;       ///< script file, "-" for standard input, empty for none
    std::string dataDir;      ///< writable directory; empty for the default of the run
    std::string resourcesDir; ///< searched before the built-in resource directories
    /// A headless run without --data-dir removes its temporary directory at the end unless this is set.
    bool keepData = false;
    std::optional<std::uint64_t> seed;
    std::optional<std::int64_t> epoch; ///< the wall clock of a headless run starts here
    /// The screen of a headless run, the window of a window run; unset: 768x1024 headless, the
    /// largest 3:4 window that fits the display otherwise.
    std::optional<int> windowWidth;
    std::optional<int> windowHeight;
    std::string infoUrl;        ///< overrides the build's info document address
    std::optional<long> frames; ///< stop after this many frames
    std::string recordDir;      ///< a window run records the session into this folder
    std::string replayDir;      ///< plays this recording headless
    std::optional<long> until;  ///< a replay stops after this frame
    bool bench = false;
    /// The game's debug lines ("see the plist file at …" on every save and the like) go to the
    /// log too; without it only what a player or maintainer needs is written.
    bool debugLog = false;
    bool help = false;

    /// Parses argv and the environment. Every problem is collected as one message saying what is
    /// wrong; the program refuses to run when there is any.
    static LaunchOptions parse(int argc, const char* const* argv, std::vector<std::string>& errors);
    /// The usage line alone (printed after an error).
    static const char* usage();
    /// The whole help: every option, the environment and the script commands.
    static const char* helpText();
    /// Applies the data dir, resource search paths, seed and debug log to the engine. The epoch is the
    /// headless run's own business (a window always keeps the real clock).
    void apply(const std::string& executableDir) const;
};
