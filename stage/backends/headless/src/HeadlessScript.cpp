// The text form of the headless commands: one command a line, '#' starts a comment.
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "stage/base/Log.h"
#include "stage/headless/Headless.h"
#include "stage/headless/StopSignals.h"
#include "stage/io/FileUtils.h"

namespace stage {

namespace {

// Cuts the line at its first '#' and splits the rest at blanks: "tap 10 20 # door" gives tap, 10
// and 20. There is no quoting, so a file name can hold neither a blank nor a '#'. A blank line or
// a mere comment gives no words.
std::vector<std::string> tokens(const std::string& line) {
    const std::string code = line.substr(0, line.find('#'));
    std::istringstream in(code);
    std::vector<std::string> out;
    for (std::string word; in >> word;) {
        out.push_back(word);
    }
    return out;
}

// Plain decimal numbers only ("1.5", "-2", "+3e2"). Written over strtod, since not every C++
// library has the floating-point from_chars (the browser build's does not); strtod's extras
// (leading blanks, hexadecimal, "inf") are kept out by the character check.
bool parseDouble(const std::string& text, double& out) {
    // One leading '+' is taken off, because the check of the first character below does not accept
    // it; "++2" is therefore refused.
    std::string digits = text;
    if (!digits.empty() && digits.front() == '+') {
        digits.erase(0, 1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789.eE+-") != std::string::npos ||
        !(std::isdigit(static_cast<unsigned char>(digits.front())) || digits.front() == '-' || digits.front() == '.')) {
        return false;
    }
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // look like a failure.
    errno = 0;
    const double value = std::strtod(digits.c_str(), &end);
    // The end check refuses text that is only partly a number: "1.5.2" stops after "1.5", and a
    // lone "-" converts nothing. "1e999" is refused as out of range. `out` is written only on
    // success.
    if (end != digits.c_str() + digits.size() || errno == ERANGE || !std::isfinite(value)) {
        return false;
    }
    out = value;
    return true;
}

// The whole text must be a decimal integer, with no blanks and no leading '+'. "12x" returns false
// but leaves 12 in `out`, so callers must test the result before using the value.
bool parseInt(const std::string& text, std::int64_t& out) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    const auto [ptr, ec] = std::from_chars(begin, end, out);
    return ec == std::errc() && ptr == end;
}

// Parses every argument as a number; false with `why` set on the first bad one.
bool numbers(const std::vector<std::string>& words, std::size_t count, std::vector<double>& out,
             std::string& why) {
    // words[0] is the command itself, hence one word more than `count`.
    if (words.size() != count + 1) {
        why = "expects " + std::to_string(count) + " number" + (count == 1 ? "" : "s");
        return false;
    }
    out.clear();
    for (std::size_t i = 1; i < words.size(); ++i) {
        double v = 0;
        if (!parseDouble(words[i], v)) {
            why = "'" + words[i] + "' is not a number";
            return false;
        }
        out.push_back(v);
    }
    return true;
}

// Bad is a line that was refused or whose command failed; the caller decides whether the script
// goes on. Quit ends the script and does not count as a failure.
enum class Outcome { Ok, Bad, Quit };

// A script names where its pictures and dumps go; a folder that is not there yet is made, as a
// shell would with `mkdir -p`, so that a script runs from any directory.
bool makeParent(const std::string& path) {
    // For "shots/a/1.png" this makes "shots/a". A plain file name or one directly under the root
    // needs no folder, so those succeed without making one.
    const std::string::size_type slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 || FileUtils::createDirectories(path.substr(0, slash));
}

// Runs one command; `words` must not be empty. Arguments are checked before the command is called,
// so a line with a bad number or count does nothing to the game. Each Bad result leaves its reason
// in `why`.
Outcome execute(const std::vector<std::string>& words, std::ostream& out, std::string& why) {
    const std::string& op = words[0];
    std::vector<double> n;
    // Usable only after numbers() has succeeded, since it does not check that n holds the index.
    auto f = [&](std::size_t i) { return static_cast<float>(n[i]); };

    if (op == "frames") {
        std::int64_t count = 0;
        // Parsed as 64 bits and checked against the limit before the cast, so a huge count is
        // refused instead of wrapping round to another int.
        if (words.size() != 2 || !parseInt(words[1], count) || count < 0 || count > Headless::kMaxFrames) {
            why = "expects a frame count from 0 to " + std::to_string(Headless::kMaxFrames);
            return Outcome::Bad;
        }
        Headless::frames(static_cast<int>(count));
    } else if (op == "wait") {
        if (!numbers(words, 1, n, why)) {
            return Outcome::Bad;
        }
        // The limit also keeps the frame count within an int: 1000000 seconds are 60 million
        // frames.
        if (n[0] < 0 || n[0] > Headless::kMaxWaitSeconds) {
            why = "expects seconds from 0 to 1000000";
            return Outcome::Bad;
        }
        Headless::wait(n[0]);
    } else if (op == "tap" || op == "down" || op == "move" || op == "up") {
        if (!numbers(words, 2, n, why)) {
            return Outcome::Bad;
        }
        if (op == "tap") {
            Headless::tap(f(0), f(1));
        } else if (op == "down") {
            Headless::down(f(0), f(1));
        } else if (op == "move") {
            Headless::move(f(0), f(1));
        } else {
            Headless::up(f(0), f(1));
        }
    } else if (op == "swipe") {
        if (!numbers(words, 5, n, why)) {
            return Outcome::Bad;
        }
        // The duration is the fifth number: "swipe 0 0 100 0 0.5" moves 100 points to the right in
        // 30 steps. An hour, the longest allowed, is 216000 steps.
        if (n[4] < 0 || n[4] > 3600) {
            why = "expects a swipe of 0 to 3600 seconds";
            return Outcome::Bad;
        }
        Headless::swipe(f(0), f(1), f(2), f(3), n[4]);
    } else if (op == "shake") {
        if (words.size() != 1) {
            why = "takes no arguments";
            return Outcome::Bad;
        }
        Headless::shake();
    } else if (op == "accel") {
        if (!numbers(words, 3, n, why)) {
            return Outcome::Bad;
        }
        Headless::accel(n[0], n[1], n[2]);
    } else if (op == "key") {
        if (words.size() != 2 || words[1] != "back") {
            why = "only 'key back' is known";
            return Outcome::Bad;
        }
        Headless::keyBack();
    } else if (op == "background" || op == "foreground") {
        if (words.size() != 1) {
            why = "takes no arguments";
            return Outcome::Bad;
        }
        op == "background" ? Headless::background() : Headless::foreground();
    } else if (op == "resize") {
        std::int64_t w = 0, h = 0;
        // The order matters: w and h are compared only once both have parsed.
        if (words.size() != 3 || !parseInt(words[1], w) || !parseInt(words[2], h) || w < 1 || h < 1 ||
            w > Headless::kMaxScreenSide || h > Headless::kMaxScreenSide) {
            why = "expects a width and a height in pixels from 1 to " + std::to_string(Headless::kMaxScreenSide);
            return Outcome::Bad;
        }
        Headless::resize(static_cast<int>(w), static_cast<int>(h));
    } else if (op == "insets") {
        if (!numbers(words, 4, n, why)) {
            return Outcome::Bad;
        }
        // The order is top, left, bottom, right, as safeArea() takes them: "insets 44 0 34 0"
        // keeps 44 pixels at the top and 34 at the bottom.
        for (const double v : n) {
            if (v < 0 || v > Headless::kMaxScreenSide) {
                why = "expects four insets (top left bottom right) in pixels from 0 to " +
                      std::to_string(Headless::kMaxScreenSide);
                return Outcome::Bad;
            }
        }
        Headless::safeArea(f(0), f(1), f(2), f(3));
    } else if (op == "clock") {
        std::int64_t value = 0;
        // The length is tested first, so a lone "+" or "=" is refused before the rest is parsed.
        // The sign is cut off for parseInt(), which would not take it. "+-5" does parse, as -5,
        // and is refused by the range check below.
        if (words.size() != 2 || words[1].size() < 2 || (words[1][0] != '+' && words[1][0] != '=') ||
            !parseInt(words[1].substr(1), value)) {
            why = "expects 'clock +SECONDS' or 'clock =EPOCH'";
            return Outcome::Bad;
        }
        const bool step = words[1][0] == '+';
        if (step && (value < 0 || value > Headless::kMaxClockStep)) {
            why = "expects 'clock +SECONDS' with 0 to " + std::to_string(Headless::kMaxClockStep) + " seconds";
            return Outcome::Bad;
        }
        if (!step && (value < 0 || value > Headless::kMaxEpoch)) {
            why = "expects 'clock =EPOCH' with 0 to " + std::to_string(Headless::kMaxEpoch) + " (the year 3000)";
            return Outcome::Bad;
        }
        // "clock +3600" moves a fixed clock on by an hour; with a real clock it is only logged as
        // ignored, and the line still counts as Ok. "clock =0" fixes the clock at 0.
        step ? Headless::clockAdvance(value) : Headless::clockSet(value);
    } else if (op == "dump") {
        if (words.size() > 2) {
            why = "expects at most a file name";
            return Outcome::Bad;
        }
        if (words.size() == 2) {
            // When the folder cannot be made, the write is not tried; both failures give the same
            // message.
            if (!makeParent(words[1]) || !Headless::dumpToFile(words[1])) {
                why = "cannot write the dump to '" + words[1] + "'";
                return Outcome::Bad;
            }
        } else {
            out << Headless::dumpText() << '\n';
            // Flushed at once, so a program driving the script through a pipe gets the dump before
            // it sends its next line.
            out.flush();
        }
    } else if (op == "screenshot") {
        if (words.size() != 2) {
            why = "expects a file name";
            return Outcome::Bad;
        }
        if (!makeParent(words[1]) || !Headless::screenshot(words[1])) {
            why = "cannot write the screenshot '" + words[1] + "'";
            return Outcome::Bad;
        }
    } else if (op == "bench") {
        std::int64_t count = 0;
        if (words.size() != 2 || !parseInt(words[1], count) || count < 1 || count > Headless::kMaxBenchFrames) {
            why = "expects a frame count from 1 to " + std::to_string(Headless::kMaxBenchFrames);
            return Outcome::Bad;
        }
        // bench() can still refuse a valid count, for want of a renderer or because the loop is
        // stopped, and puts its own reason in `why`.
        const std::optional<Headless::BenchResult> result = Headless::bench(static_cast<int>(count), why);
        if (!result) {
            return Outcome::Bad;
        }
        out << result->toJson().dump() << '\n';
        out.flush();
    } else if (op == "quit") {
        if (words.size() != 1) {
            why = "takes no arguments";
            return Outcome::Bad;
        }
        return Outcome::Quit;
    } else {
        why = "unknown command";
        return Outcome::Bad;
    }
    return Outcome::Ok;
}

Outcome runLine(const std::string& line, std::ostream& out, long lineNumber, std::string& error) {
    error.clear();
    const std::vector<std::string> words = tokens(line);
    if (words.empty()) {
        return Outcome::Ok;
    }
    std::string why;
    const Outcome outcome = execute(words, out, why);
    if (outcome == Outcome::Bad) {
        error = (lineNumber > 0 ? "line " + std::to_string(lineNumber) + ": " : std::string()) + why + ": '" +
                line + "'";
        Log::write("script %s", error.c_str());
    }
    return outcome;
}

} // namespace

// The result says whether to go on, not whether the command worked: it is false only for "quit". A
// failure shows in `error`, which is "" otherwise and may be null when the caller does not care.
bool Headless::runCommand(const std::string& line, std::ostream& out, std::string* error) {
    std::string why;
    const Outcome outcome = runLine(line, out, 0, why);
    if (error) {
        *error = why;
    }
    return outcome != Outcome::Quit;
}

// Returns the number of bad lines, with one more when reading itself failed. Under OnFailure::Stop
// the first bad line ends the script; under Answer each is answered on `out` and the next line is
// read.
int Headless::runScript(std::istream& in, std::ostream& out, OnFailure onFailure) {
    int bad = 0;
    long number = 0;
    std::string error;
    // The signal is tested before reading, so after a stop no further line is waited for or run.
    for (std::string line; StopSignals::received() == 0 && std::getline(in, line);) {
        // Blank lines and comments count too, so the number in a message is the line's place in
        // the script.
        ++number;
        // A script with Windows line endings leaves a '\r' here, which would otherwise show up in
        // the quoted line of an error message.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const Outcome outcome = runLine(line, out, number, error);
        if (outcome == Outcome::Quit) {
            break;
        }
        if (outcome == Outcome::Bad) {
            ++bad;
            if (onFailure == OnFailure::Stop) {
                Log::write("script stopped at line %ld", number);
                break;
            }
            // Goes to the same stream as dumps and bench results, so the driving program finds the
            // failure in its place among the answers.
            out << "error: " << error << '\n';
            out.flush();
        }
    }
    // Being stopped by a signal adds nothing to the count of bad lines. It is tested before the
    // stream, so a read that failed during a stop is reported as the stop.
    if (const int signal = StopSignals::received()) {
        Log::write("script: stopped by signal %d (%s) after line %ld", signal, strsignal(signal), number);
    } else if (in.bad()) {
        Log::write("script: reading failed after line %ld", number);
        ++bad;
    }
    return bad;
}

} // namespace stage
