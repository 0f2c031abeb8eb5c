#pragma once
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "TempDir.h"

/// What a run of a program left: its exit status and what it wrote.
struct ProgramRun {
    int status = -1; ///< the exit status; -1 when it did not exit normally
    std::string out;
    std::string err;
};

/// Runs `command` through /bin/sh in `cwd` with `input` on standard input. The shell line is the
/// caller's: tests put environment settings and `ulimit` in front of the program there.
inline ProgramRun runProgram(const std::string& command, const std::string& cwd, const std::string& input = "") {
    TempDir io;
    const std::string in = io.path() + "/in", out = io.path() + "/out", err = io.path() + "/err";
    std::ofstream(in) << input;
    const std::string line = "cd '" + cwd + "' && (" + command + ") <'" + in + "' >'" + out + "' 2>'" + err + "'";
    const int raw = std::system(line.c_str());
    ProgramRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    auto slurp = [](const std::string& path) {
        std::ifstream f(path);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    };
    run.out = slurp(out);
    run.err = slurp(err);
    return run;
}

/// The usagi program of this build, quoted for a shell line.
inline std::string usagiProgram() {
    return "'" + std::string(USAGI_BUILD_DIR) + "/usagi'";
}
