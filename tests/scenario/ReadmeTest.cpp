// The README as a newcomer follows it: every command example runs, every option it names is one the
// program has (and the other way round), its short script works, its test labels are the ones that
// exist, and the files it points at are there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "TempDir.h"

namespace {

// The examples run from a scratch folder with this put in front of their file names, so it has to
// be an absolute path.
const std::string kSource = USAGI_SOURCE_DIR;

// A README that cannot be opened gives an empty string and no error here. The minimum counts in
// the tests below keep that from passing unnoticed.
std::string readme() {
    std::ifstream f(kSource + "/README.md");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct Block {
    std::string info; // what follows the opening fence
    std::vector<std::string> lines;
};

// Each fence line flips between inside and outside. An opening one such as ```script starts a
// block with the info "script"; text outside the fences is dropped. A fence counts only at the
// very start of a line, and one left open takes in the rest of the text.
std::vector<Block> fencedBlocks(const std::string& text) {
    std::vector<Block> blocks;
    std::istringstream in(text);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("```")) {
            inside = !inside;
            if (inside) {
                blocks.push_back({line.substr(3), {}});
            }
        } else if (inside) {
            blocks.back().lines.push_back(line);
        }
    }
    return blocks;
}

// A command line without its trailing comment (two spaces and more, then '#').
std::string withoutComment(const std::string& line) {
    // With three spaces before the '#' the match starts at the second of them, so one space is
    // left over for the loop below to trim. A '#' after a single space stays part of the command.
    const auto hash = line.find("  #");
    std::string cmd = hash == std::string::npos ? line : line.substr(0, hash);
    while (!cmd.empty() && cmd.back() == ' ') {
        cmd.pop_back();
    }
    return cmd;
}

std::set<std::string> optionsIn(const std::string& text) {
    std::set<std::string> found;
    // The match has to end in a letter, so punctuation or a hyphen after an option is left out:
    // "--data-dir," gives "--data-dir". The set folds repeated mentions into one.
    const std::regex option("--[a-z][a-z-]*[a-z]");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it) {
        found.insert(it->str());
    }
    return found;
}

std::string joined(const std::set<std::string>& words) {
    std::string out;
    for (const auto& w : words) {
        out += w + " ";
    }
    return out;
}

// Runs one example of the README the way a newcomer would from the source folder, but in a scratch
// directory with a home of its own, so nothing it writes lands in the tree or the player's data.
ProgramRun runExample(const std::string& example, const TempDir& scratch) {
    // The line must begin with build/usagi, which the caller checks; the real program path takes
    // its place below.
    std::string args = example.substr(std::string("build/usagi").size());
    // Files of the source tree that the example names are found from the scratch directory too.
    std::istringstream words(args);
    std::string rebuilt;
    for (std::string w; words >> w;) {
        // A word is rewritten only if it has a slash and exists in the source tree. An output name
        // such as "data" stays relative and lands in the scratch folder. Words are split at white
        // space, so an argument containing spaces would not stay whole.
        if (w.find('/') != std::string::npos && std::filesystem::exists(kSource + "/" + w)) {
            w = kSource + "/" + w;
        }
        rebuilt += " " + w;
    }
    const bool headless = rebuilt.find("--headless") != std::string::npos;
    // A headless example that names no data folder gets one inside the scratch folder. One that
    // names its own keeps it.
    if (headless && rebuilt.find("--data-dir") == std::string::npos) {
        rebuilt += " --data-dir data";
    }
    const std::string env = "HOME='" + scratch.path() + "' XDG_DATA_HOME='" + scratch.path() + "/xdg' " +
                            "SDL_AUDIODRIVER=dummy ";
    // A window example is run where there is no display: it must get as far as saying so.
    const std::string prefix = headless ? "" : "unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER; ";
    // The last argument is a short run of commands that advances two frames, dumps the state and
    // quits.
    return runProgram(prefix + env + usagiProgram() + rebuilt, scratch.path(), "frames 2\ndump\nquit\n");
}

} // namespace

TEST(Readme, EveryCommandExampleRuns) {
    int examples = 0;
    for (const Block& block : fencedBlocks(readme())) {
        for (const std::string& line : block.lines) {
            // Blocks also hold other lines, such as build steps or scripts, and those are passed
            // over.
            if (!line.starts_with("build/usagi")) {
                continue;
            }
            ++examples;
            const std::string example = withoutComment(line);
            TempDir scratch;
            const ProgramRun run = runExample(example, scratch);
            // Headless and help examples need no display and must succeed. The others are expected
            // to stop with status 1 and the message about the missing display, which shows that
            // their options were accepted.
            if (example.find("--headless") != std::string::npos || example.find("--help") != std::string::npos) {
                EXPECT_EQ(run.status, 0) << example << "\n" << run.err;
            } else {
                EXPECT_EQ(run.status, 1) << example << "\n" << run.err;
                EXPECT_NE(run.err.find("no display to open a window on"), std::string::npos) << example << "\n"
                                                                                              << run.err;
            }
            EXPECT_EQ(run.err.find("usage:"), std::string::npos) << example << ": the options were refused";
            // A folder that does not exist and one that is empty both count as untouched.
            std::error_code ec;
            EXPECT_TRUE(!std::filesystem::exists(scratch.path() + "/xdg") ||
                        std::filesystem::is_empty(scratch.path() + "/xdg", ec))
                << example << " touched the player's data directory";
        }
    }
    // Without a minimum the loops would pass on a README with no examples at all.
    EXPECT_GE(examples, 4) << "the README lost its examples";
}

TEST(Readme, ItsShortScriptRunsAndWritesWhatItSays) {
    int scripts = 0;
    for (const Block& block : fencedBlocks(readme())) {
        if (block.info != "script") {
            continue;
        }
        ++scripts;
        TempDir scratch;
        std::ofstream file(scratch.path() + "/example.script");
        std::vector<std::string> written;
        for (const std::string& line : block.lines) {
            file << line << "\n";
            std::istringstream words(line);
            std::string op, path;
            words >> op >> path;
            // A screenshot or dump without a path writes no file to look for, and a word beginning
            // with '#' is a comment, as in "dump # state".
            if ((op == "screenshot" || op == "dump") && !path.empty() && path[0] != '#') {
                written.push_back(path);
            }
        }
        // Closing writes out what is still buffered; the program started next would otherwise read
        // a script cut short.
        file.close();
        const ProgramRun run = runProgram(usagiProgram() + " --headless --data-dir data --script example.script",
                                          scratch.path());
        EXPECT_EQ(run.status, 0) << run.err;
        for (const std::string& path : written) {
            const std::string full = scratch.path() + "/" + path;
            // Existence is tested first because file_size throws for a missing file.
            EXPECT_TRUE(std::filesystem::exists(full) && std::filesystem::file_size(full) > 0) << path;
        }
    }
    EXPECT_GE(scripts, 1) << "the README lost its script example";
}

TEST(Readme, NamesTheOptionsTheProgramHasAndNoOthers) {
    TempDir scratch;
    const ProgramRun help = runProgram(usagiProgram() + " --help", scratch.path());
    ASSERT_EQ(help.status, 0);
    // The whole README text is searched, so a double-dash option of another tool mentioned there
    // counts too and would break the equality below.
    const std::set<std::string> documented = optionsIn(readme());
    const std::set<std::string> offered = optionsIn(help.out);
    EXPECT_EQ(documented, offered) << "README: " << joined(documented) << "\nhelp:   " << joined(offered);
}

TEST(Readme, NamesTheTestLabelsThatExist) {
    std::string labelsLine;
    std::istringstream in(readme());
    for (std::string line; std::getline(in, line);) {
        // The first line with this word is the one used, so the README has to name all its labels
        // on that single line.
        if (line.find("labelled") != std::string::npos) {
            labelsLine = line;
            break;
        }
    }
    ASSERT_FALSE(labelsLine.empty()) << "the README no longer says how the tests are labelled";
    std::set<std::string> documented;
    // Labels are lower-case words in backticks. The capture leaves the backticks out, so `unit`
    // would give unit.
    const std::regex quoted("`([a-z]+)`");
    for (auto it = std::sregex_iterator(labelsLine.begin(), labelsLine.end(), quoted); it != std::sregex_iterator();
         ++it) {
        documented.insert((*it)[1]);
    }
    TempDir scratch;
    // The quotes keep a ctest path with spaces in one piece. It runs in the build folder, where
    // the tests are registered.
    const ProgramRun run = runProgram("'" + std::string(USAGI_CTEST) + "' --print-labels", USAGI_BUILD_DIR);
    ASSERT_EQ(run.status, 0);
    std::set<std::string> existing;
    // "All Labels:" is 11 characters long, so reading starts right after it and skips whatever
    // ctest prints before the list.
    std::istringstream labels(run.out.substr(run.out.find("All Labels:") + 11));
    for (std::string label; labels >> label;) {
        existing.insert(label);
    }
    EXPECT_EQ(documented, existing) << "README: " << joined(documented) << "\nctest:  " << joined(existing);
}

TEST(Readme, TheFilesItPointsAtAreThere) {
    const std::string text = readme();
    // A path counts when it is in backticks and starts with one of these folders. Names with a
    // wildcard or a placeholder do not match, since the character set has no room for them.
    const std::regex quoted("`((scripts|docs|config|tools|assets|Classes|platform|stage|app|tests|bench|fuzz)/"
                            "[A-Za-z0-9_./-]*)`");
    int paths = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), quoted); it != std::sregex_iterator(); ++it) {
        ++paths;
        EXPECT_TRUE(std::filesystem::exists(kSource + "/" + (*it)[1].str())) << (*it)[1];
    }
    // Guards against passing with nothing checked, should the README stop quoting its paths this
    // way.
    EXPECT_GT(paths, 5);
}
