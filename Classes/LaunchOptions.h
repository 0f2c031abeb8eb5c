#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// How the usagi program was asked to run: from its command line, with the automation settings also
/// taken from the environment (USAGI_DATA_DIR, USAGI_RESOURCES, USAGI_SEED, USAGI_EPOCH,
/// USAGI_INFO_URL). The
/// command line wins over the environment.
struct LaunchOptions {
    bool headless = false;
    std::string script;       ///< script file, "-" for standard input, empty for none
    std::string dataDir;      ///< writable directory; empty for the platform's own
    std::string resourcesDir; ///< searched before the built-in resource directories
    std::optional<std::uint64_t> seed;
    std::optional<std::int64_t> epoch; ///< fixes the wall clock at this moment (headless runs)
    int windowWidth = 768;
    int windowHeight = 1024;
    std::string infoUrl;        ///< overrides the build's info document address
    std::optional<long> frames; ///< stop after this many frames
    bool bench = false;
    bool help = false;

    /// Parses argv and the environment; errors are collected, not thrown.
    static LaunchOptions parse(int argc, const char* const* argv, std::vector<std::string>& errors);
    /// The usage text.
    static const char* usage();
    /// Applies the data dir, resource search paths, seed and epoch to the engine.
    void apply(const std::string& executableDir) const;
};
