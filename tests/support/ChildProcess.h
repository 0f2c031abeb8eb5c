#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

/// A child program with its standard input and output in the test's hands, for driving a program
/// step by step; its standard error goes to /dev/null. Killed at the end if it is still running.
/// `inChild`, when given, runs in the child just before the program starts (to ignore a signal as a
/// shell would, or send the standard error elsewhere).
class ChildProcess {
public:
    explicit ChildProcess(std::vector<std::string> args, std::function<void()> inChild = {}) {
        int toChild[2], fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(toChild[0], 0);
            ::dup2(fromChild[1], 1);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            // As a terminal starts a program: a test runner that runs in the background ignores
            // SIGINT, and a child would inherit that.
            ::signal(SIGINT, SIG_DFL);
            ::signal(SIGTERM, SIG_DFL);
            ::close(toChild[1]);
            ::close(fromChild[0]);
            if (inChild) {
                inChild();
            }
            std::vector<char*> argv;
            for (auto& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        in_ = toChild[1];
        out_ = fromChild[0];
    }
    ~ChildProcess() {
        closeInput();
        if (out_ >= 0) {
            ::close(out_);
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void send(const std::string& text) {
        ASSERT_EQ(::write(in_, text.data(), text.size()), ssize_t(text.size()));
    }
    void closeInput() {
        if (in_ >= 0) {
            ::close(in_);
            in_ = -1;
        }
    }
    /// The next line of output; nothing after 10 s without one or at the end of the output.
    std::optional<std::string> nextLine() {
        std::string line;
        char c = 0;
        for (;;) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 10'000) <= 0 || ::read(out_, &c, 1) != 1) {
                return std::nullopt;
            }
            if (c == '\n') {
                return line;
            }
            line += c;
        }
    }
    /// The output's end of the pipe, to see how much waits unread in it.
    int output() const { return out_; }
    pid_t pid() const { return pid_; }
    /// The next line of output, or "" when there is none.
    std::string readLine() { return nextLine().value_or(""); }
    /// Waits for the end; the exit status, or -1 when it was not a normal exit.
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    /// Waits at most `seconds` for the end; the raw status for WIFSIGNALED and the like, or nothing
    /// when it is still running then (it is killed at the end of the test).
    std::optional<int> waitStatus(double seconds) {
        for (int waited = 0; pid_ > 0 && waited <= seconds * 100; ++waited) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return status;
            }
            ::usleep(10'000);
        }
        return std::nullopt;
    }
    /// Sends it `signal` without waiting.
    void signal(int signal) {
        if (pid_ > 0) {
            ::kill(pid_, signal);
        }
    }
    /// Asks it to stop (SIGTERM) and waits for it.
    void terminate() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            wait();
        }
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
};
