/*
 * Turns environment variables and the command line into one LaunchOptions value, then hands part
 * of that value to the engine. Parsing runs in three passes: the environment fills fields first,
 * the arguments overwrite them, and the finished combination is checked last. A problem does not
 * stop the parsing; each one adds a message to the caller's list, so one run can report several
 * mistakes. The returned value is therefore only fit for apply() when that list stayed empty. The
 * usage and help texts are plain literals that have to be kept in step with the options by hand.
 */
#include "LaunchOptions.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>

#include "stage/base/Log.h"
#include "stage/base/Random.h"
#include "stage/headless/Headless.h"
#include "stage/io/FileUtils.h"

namespace {
// Reads the whole text as a decimal number or returns nullopt; there is no partial result.
// std::from_chars skips no spaces, accepts no leading '+' and ignores the locale, so " 5" and "+5"
// are both refused. T sets the range: "99999999999" does not fit a 32-bit int and gives nullopt
// instead of a wrapped value.
template <class T> std::optional<T> number(const std::string& text) {
    T v{};
    const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    // The pointer check refuses trailing characters: for "12x" from_chars succeeds with 12 but
    // stops at the 'x', which is not the end of the text.
    if (text.empty() || res.ec != std::errc() || res.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return v;
}

// An empty variable counts as unset, so USAGI_SEED="" leaves the default and raises no error. The
// pointer belongs to the environment: callers copy the text at once and must not free it.
const char* env(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}

// `what` names where the value came from (an option or a variable), so the message points at it.
std::optional<std::uint64_t> parseSeed(const std::string& what, const std::string& text,
                                       std::vector<std::string>& errors) {
    // A minus sign is refused before any digit is read, because a seed is unsigned. The full
    // 64-bit range is allowed: 18446744073709551615 passes, while one more overflows in number()
    // and gives nullopt.
    auto v = text.starts_with('-') ? std::nullopt : number<std::uint64_t>(text);
    if (!v) {
        errors.push_back(what + " wants a whole number from 0 to 18446744073709551615, got '" + text + "'");
    }
    // Still nullopt after an error, so a refused seed looks the same as no seed and only the
    // message tells them apart.
    return v;
}

// Works like parseSeed, but with a signed type and a range check of its own: "-1" reads as a
// number here and is then refused for being below 0.
std::optional<std::int64_t> parseEpoch(const std::string& what, const std::string& text,
                                       std::vector<std::string>& errors) {
    auto v = number<std::int64_t>(text);
    // The test for a missing value has to come first, since the two comparisons dereference it.
    if (!v || *v < 0 || *v > stage::Headless::kMaxEpoch) {
        errors.push_back(what + " wants seconds since 1970 from 0 to " +
                         std::to_string(stage::Headless::kMaxEpoch) + " (the year 3000), got '" + text + "'");
        return std::nullopt;
    }
    return v;
}
} // namespace

// Returns a string literal, which lives as long as the program and must not be freed.
const char* LaunchOptions::usage() {
    return "usage: usagi [--headless] [--script FILE|-] [--data-dir DIR | --keep-data]\n"
           "             [--resources DIR] [--seed N] [--epoch SECONDS] [--window WxH] [--info-url URL]\n"
           "             [--frames N] [--bench] [--record DIR] [--debug-log]\n"
           "       usagi --replay DIR|FILE [--until FRAME] [--script FILE|-] [--debug-log]\n"
           "       usagi --help\n";
}

// Repeats the synopsis of usage() instead of calling it, so a new or changed option has to be
// edited in both texts as well as in parse(). The defaults and ranges quoted in the text are typed
// in, not built from constants, and do not follow when a limit changes.
const char* LaunchOptions::helpText() {
    return "usagi: a rabbit on a meadow. Without --headless it plays in a window.\n"
           "\n"
           "usage: usagi [--headless] [--script FILE|-] [--data-dir DIR | --keep-data]\n"
           "             [--resources DIR] [--seed N] [--epoch SECONDS] [--window WxH] [--info-url URL]\n"
           "             [--frames N] [--bench] [--record DIR] [--debug-log]\n"
           "       usagi --replay DIR|FILE [--until FRAME] [--script FILE|-] [--debug-log]\n"
           "\n"
           "options:\n"
           "  --headless         run offscreen, in virtual time (frames of exactly 1/60 s), with\n"
           "                     scripted input and no sound device\n"
           "  --script FILE|-    run the script commands below from FILE, or from standard input\n"
           "                     with '-' (each line runs as soon as it arrives); headless only\n"
           "  --data-dir DIR     where the progress (data.plist) and settings files live; a window\n"
           "                     run uses the player's data directory without it, a headless run a\n"
           "                     fresh temporary directory, which it names and removes at the end\n"
           "  --keep-data        a headless run without --data-dir keeps its temporary directory\n"
           "  --resources DIR    searched for pictures, sounds and fonts before the built-in ones\n"
           "  --seed N           seeds the random source (0 to 18446744073709551615)\n"
           "  --epoch SECONDS    the wall clock of a headless run starts there (seconds since 1970)\n"
           "                     and moves only with its frames and 'clock' commands; a window run\n"
           "                     keeps the real clock\n"
           "  --window WxH       the screen of a headless run (default 768x1024) or the size of the\n"
           "                     window (default: the largest 3:4 size that fits the display)\n"
           "  --info-url URL     where the info document is fetched from (http or https)\n"
           "  --frames N         stop after N frames\n"
           "  --bench            with --headless and --frames, draw those frames in software and\n"
           "                     report what a frame costs\n"
           "  --record DIR       record the window session into the folder DIR (new or empty): a\n"
           "                     copy of the data directory as it was at start (the player's save\n"
           "                     and settings), the seed, the start time, every input with its\n"
           "                     frame, every frame's length and clock reading, and the info\n"
           "                     document and pictures received; written as it goes\n"
           "  --replay DIR|FILE  play a recording headless (its folder, or the .tar a page saved),\n"
           "                     from a copy of its start state, with its clock and network\n"
           "                     answers (nothing goes out), then print the state dump; a damaged\n"
           "                     recording or archive exits with status 1\n"
           "  --until FRAME      stop the replay after that frame (0: right after start-up); a\n"
           "                     --script then runs from there\n"
           "  --debug-log        also log the game's debug lines (one on every save, every key\n"
           "                     released, every page turned in the book, ...); without it the log\n"
           "                     holds what went wrong and where the data lives\n"
           "  --help             this text\n"
           "\n"
           "environment: USAGI_DATA_DIR, USAGI_RESOURCES, USAGI_SEED, USAGI_EPOCH and USAGI_INFO_URL\n"
           "set the same as their options; the command line wins.\n"
           "\n"
           "script commands (one a line, '#' starts a comment; points are design points of the\n"
           "768 x 1024 canvas, origin bottom left):\n"
           "  frames N               run N frames (0 to 100000000)\n"
           "  wait S                 run round(S x 60) frames (0 to 1000000 seconds)\n"
           "  tap X Y                finger down at (X, Y), one frame, up there, one frame\n"
           "  down X Y | move X Y | up X Y\n"
           "                         one touch phase each, dispatched in the next frame\n"
           "  swipe X1 Y1 X2 Y2 S    down, moves over S seconds, up\n"
           "  shake                  one shake of the phone (accel 1.5 0 0)\n"
           "  accel X Y Z            one accelerometer reading, in g\n"
           "  key back               the back key\n"
           "  background | foreground\n"
           "                         the app goes to the background / comes back\n"
           "  clock +S | clock =EPOCH\n"
           "                         move the wall clock on by S seconds / set it to EPOCH\n"
           "  resize W H             the screen becomes W x H pixels (a turned phone, a resized window)\n"
           "  insets T L B R         the screen's unsafe edges (notch, gesture bar), in pixels\n"
           "  dump [FILE]            the whole state as one JSON line, to FILE or standard output\n"
           "  screenshot FILE        a PNG of the current frame\n"
           "  bench N                run N frames (1 to 216000) drawn in software and print one JSON\n"
           "                         line: frames, ms_per_frame, ms_median, ms_worst, budget_fraction\n"
           "  quit                   stop\n"
           "\n"
           "A script file stops at its first failing line (an unknown command, a bad argument, a file\n"
           "that cannot be written) and the program exits with status 1, naming the line; with\n"
           "'--script -' the line is answered with an 'error:' line and the run goes on, and the\n"
           "program exits with status 1 at the end. A script file that cannot be read ends the run\n"
           "before it starts. Bad options exit with status 2.\n"
           "\n"
           "In a window the mouse is the finger, Escape is the back key and Space shakes the phone.\n";
}

// Later sources overwrite earlier ones: environment before arguments, and for a repeated option
// the last one counts, so "--seed 1 --seed 2" gives 2. Messages are appended to `errors`, which is
// never cleared here; a complaint about a variable stays even if an option then replaces its
// value.
LaunchOptions LaunchOptions::parse(int argc, const char* const* argv, std::vector<std::string>& errors) {
    LaunchOptions o;
    if (const char* v = env("USAGI_DATA_DIR")) {
        o.dataDir = v;
    }
    if (const char* v = env("USAGI_RESOURCES")) {
        o.resourcesDir = v;
    }
    if (const char* v = env("USAGI_SEED")) {
        o.seed = parseSeed("USAGI_SEED", v, errors);
    }
    if (const char* v = env("USAGI_EPOCH")) {
        o.epoch = parseEpoch("USAGI_EPOCH", v, errors);
    }
    if (const char* v = env("USAGI_INFO_URL")) {
        o.infoUrl = v;
    }
    // Starts at 1 because argv[0] is the program's name.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as the value of the current option. It captures `i` by reference
        // and advances it, so the loop does not read the value again as an option. The value is
        // taken whatever it looks like: "--script --headless" names a script called "--headless".
        // At the end of the line it reports the lack and returns nullopt, and the caller leaves
        // its field alone.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) {
                errors.push_back(arg + " needs a value");
                return std::nullopt;
            }
            return std::string(argv[++i]);
        };
        if (arg == "--headless") {
            o.headless = true;
        } else if (arg == "--keep-data") {
            o.keepData = true;
        } else if (arg == "--bench") {
            o.bench = true;
        } else if (arg == "--debug-log") {
            o.debugLog = true;
        } else if (arg == "--help" || arg == "-h") {
            // Only sets a flag; the remaining arguments are still parsed and checked.
            o.help = true;
        } else if (arg == "--script") {
            if (auto v = value()) {
                o.script = *v;
                // An empty script name means "no script" in the struct, so an explicit '' would
                // otherwise pass unnoticed as if the option had not been given.
                if (v->empty()) {
                    errors.push_back("--script wants a file name or '-', got ''");
                }
            }
        } else if (arg == "--data-dir" || arg == "--resources") {
            if (auto v = value()) {
                // An empty directory given as an option is an error, whereas an empty variable is
                // ignored by env().
                if (v->empty()) {
                    errors.push_back(arg + " wants a directory, got ''");
                }
                (arg == "--data-dir" ? o.dataDir : o.resourcesDir) = *v;
            }
        } else if (arg == "--info-url") {
            if (auto v = value()) {
                o.infoUrl = *v;
                // The comparison is case-sensitive and looks at the prefix alone; nothing after
                // the "//" is examined.
                if (!v->starts_with("http://") && !v->starts_with("https://")) {
                    errors.push_back("--info-url wants an http:// or https:// address, got '" + *v + "'");
                }
            }
        } else if (arg == "--seed") {
            if (auto v = value()) {
                // A refused value also clears a seed taken from the environment, since the result
                // is assigned either way.
                o.seed = parseSeed(arg, *v, errors);
            }
        } else if (arg == "--epoch") {
            if (auto v = value()) {
                o.epoch = parseEpoch(arg, *v, errors);
            }
        } else if (arg == "--frames") {
            if (auto v = value()) {
                o.frames = number<long>(*v);
                if (!o.frames || *o.frames < 0 || *o.frames > stage::Headless::kMaxFrames) {
                    errors.push_back("--frames wants a frame count from 0 to " +
                                     std::to_string(stage::Headless::kMaxFrames) + ", got '" + *v + "'");
                    // Drops a number that was read but is out of range, such as -5, so the checks
                    // after the loop treat it as not given. "--frames -5 --bench" thus also gets
                    // the message that --bench needs --frames.
                    o.frames.reset();
                }
            }
        } else if (arg == "--record" || arg == "--replay") {
            if (auto v = value()) {
                if (v->empty()) {
                    errors.push_back(arg + " wants a folder, got ''");
                }
                (arg == "--record" ? o.recordDir : o.replayDir) = *v;
            }
        } else if (arg == "--until") {
            if (auto v = value()) {
                o.until = number<long>(*v);
                if (!o.until || *o.until < 0 || *o.until > stage::Headless::kMaxFrames) {
                    errors.push_back("--until wants a frame number from 0 to " +
                                     std::to_string(stage::Headless::kMaxFrames) + ", got '" + *v + "'");
                    // Cleared for the same reason as a refused --frames, so a bad number alone
                    // does not also raise the complaint that --until goes with --replay.
                    o.until.reset();
                }
            }
        } else if (arg == "--window") {
            if (auto v = value()) {
                // Splits at the first lowercase 'x': "768x1024" gives x = 3, then "768" and
                // "1024". With "768x" the second part is an empty string, and with "768x10x4" it
                // is "10x4"; number() refuses both. Without an 'x' neither part is read.
                const auto x = v->find('x');
                const auto w = x == std::string::npos ? std::nullopt : number<int>(v->substr(0, x));
                const auto h = x == std::string::npos ? std::nullopt : number<int>(v->substr(x + 1));
                if (!w || !h) {
                    errors.push_back("--window wants WIDTHxHEIGHT in pixels, such as 768x1024, got '" + *v +
                                     "'");
                } else if (*w < 1 || *h < 1 || *w > kMaxWindowSide || *h > kMaxWindowSide) {
                    errors.push_back("--window " + *v + " is out of range: each side from 1 to " +
                                     std::to_string(kMaxWindowSide) + " pixels");
                } else {
                    // Width and height are set together or not at all, so a reader never finds
                    // just one of them.
                    o.windowWidth = *w;
                    o.windowHeight = *h;
                }
            }
        } else if (arg.starts_with("-") && arg.size() > 1) {
            // A lone "-" is not an option and falls through to the next branch. As the value of
            // --script it never gets here, because value() has already consumed it.
            errors.push_back("unknown option " + arg);
        } else {
            errors.push_back("unexpected argument '" + arg + "' (options start with --)");
        }
    }
    // These checks need the finished options, so that the order of the arguments does not matter.
    // This block must stay ahead of the others: it sets `headless`, which lets "--replay DIR
    // --script FILE" pass the --script check below without --headless.
    if (!o.replayDir.empty()) {
        // A replay is headless by nature; what the recording fixes cannot be chosen again.
        o.headless = true;
        if (!o.recordDir.empty()) {
            errors.push_back("--record and --replay exclude each other");
        }
        if (o.frames) {
            errors.push_back("--replay stops with --until FRAME, not --frames");
        }
        if (o.bench) {
            errors.push_back("--bench measures a headless run, not a replay");
        }
    } else if (o.until) {
        errors.push_back("--until goes with --replay DIR");
    }
    // Leaves replays out because --record with --replay was reported above, and `headless` is set
    // by then; without the last condition the user would get two messages for one mistake.
    if (!o.recordDir.empty() && o.headless && o.replayDir.empty()) {
        errors.push_back("--record records a window run; a headless run is already reproducible from its script");
    }
    if (!o.script.empty() && !o.headless) {
        errors.push_back("--script runs headless only: add --headless");
    }
    if (o.keepData && !o.headless) {
        errors.push_back("--keep-data is for headless runs: a window keeps the player's data anyway");
    }
    if (o.bench && !o.frames) {
        errors.push_back("--bench needs --frames N (the frames to measure)");
    }
    return o;
}

// Passes on the debug switch, data directory, search paths and seed only; the other fields are
// left for the caller to act on. Each setting goes to shared engine state, so it belongs before
// the code that reads files or draws random numbers.
void LaunchOptions::apply(const std::string& executableDir) const {
    stage::Log::setDebug(debugLog);
    auto& fu = stage::FileUtils::getInstance();
    // With no directory given the writable path is not touched. A relative one is resolved against
    // the current directory now, so a later change of that directory does not move the player's
    // files.
    if (!dataDir.empty()) {
        fu.setWritablePath(std::filesystem::absolute(dataDir).string());
    }
    // Packed sheets live beside the program (the build writes them there); pictures, sounds and
    // the font in the source tree's Resources, or wherever --resources points first.
    std::vector<std::string> paths;
    // The order of this list is the search order, so a directory from --resources has to be pushed
    // first to override the built-in pictures, sounds and fonts.
    if (!resourcesDir.empty()) {
        paths.push_back(std::filesystem::absolute(resourcesDir).string());
    }
    paths.push_back(executableDir + "/Resources");
#ifdef USAGI_SOURCE_RESOURCES
    // Present only in builds that define the macro, which must expand to a string; it comes last,
    // behind the directory beside the program.
    paths.push_back(USAGI_SOURCE_RESOURCES);
#endif
    fu.setSearchPaths(paths);
    // Tests whether a seed was given, not its value, so 0 is a seed like any other. Without one
    // the random source is left as it is.
    if (seed) {
        stage::Random::seed(*seed);
    }
}
