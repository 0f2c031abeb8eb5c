#pragma once
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace xvfb_detail {
inline bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}
} // namespace xvfb_detail

// An X server of our own on a display that the server picks itself, gone again at the end. With
// -displayfd the server chooses a free display and writes its number once it accepts clients, so
// two tests starting servers at the same moment can never end up sharing one.
class Xvfb {
public:
    bool start() {
        if (!xvfb_detail::exists("/usr/bin/Xvfb")) {
            return false;
        }
        int ready[2];
        if (pipe(ready) != 0) {
            return false;
        }
        std::vector<std::string> args = {"Xvfb",      "-displayfd", std::to_string(ready[1]),
                                         "-screen",   "0",          "1024x1280x24",
                                         "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        const bool spawned = posix_spawn(&pid_, "/usr/bin/Xvfb", nullptr, nullptr, argv.data(), environ) == 0;
        close(ready[1]);
        if (!spawned) {
            pid_ = -1;
            close(ready[0]);
            return false;
        }
        // The number arrives as a line once the server is up; nothing within 5 s means it will not.
        std::string number;
        char c = 0;
        pollfd p{ready[0], POLLIN, 0};
        while (poll(&p, 1, 5000) > 0 && read(ready[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(ready[0]);
        if (number.empty()) {
            stop();
            return false;
        }
        display_ = ":" + number;
        return true;
    }
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }
    ~Xvfb() { stop(); }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};
