#pragma once
#include <csignal>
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

// An X server of our own on a display number nobody uses, gone again at the end.
class Xvfb {
public:
    bool start() {
        if (!xvfb_detail::exists("/usr/bin/Xvfb")) {
            return false;
        }
        for (int n = 90; n < 200; ++n) {
            if (xvfb_detail::exists("/tmp/.X" + std::to_string(n) + "-lock") ||
                xvfb_detail::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
                continue;
            }
            display_ = ":" + std::to_string(n);
            std::vector<std::string> args = {"Xvfb",         display_,    "-screen", "0",
                                             "1024x1280x24", "-nolisten", "tcp"};
            std::vector<char*> argv;
            for (auto& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            if (posix_spawn(&pid_, "/usr/bin/Xvfb", nullptr, nullptr, argv.data(), environ) != 0) {
                return false;
            }
            for (int i = 0; i < 100; ++i) {
                if (xvfb_detail::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
                    return true;
                }
                int status = 0;
                if (waitpid(pid_, &status, WNOHANG) == pid_) {
                    pid_ = -1; // lost the race for this number: try the next
                    break;
                }
                usleep(50 * 1000);
            }
            if (pid_ > 0) {
                stop();
                return false;
            }
        }
        return false;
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

