#pragma once
#include <streambuf>

namespace stage {

/// SIGINT and SIGTERM in a headless run. Killed on the spot, a run would leave its temporary data
/// directory behind and its script half read; with these installed it stops after the frame that is
/// running, ends the way it ends after its last script line, and then leaves by the signal, so that
/// whoever started it (a shell loop, a test runner) sees it killed by that signal.
class StopSignals {
public:
    /// Catches SIGINT and SIGTERM from now on (unless ignored on entry). A second one while
    /// stopping ends the process at once: someone who presses Ctrl-C twice means it.
    static void install();
    /// The signal that asked the run to stop, or 0.
    static int received();
    /// Leaves the process by the signal received, with its default action (a shell reports 128 plus
    /// its number). Returns when no signal was received.
    static void leaveBySignal();

    /// Standard input for a script that someone drives line by line. Reading from std::cin blocks in
    /// the kernel, and a signal handled on another thread (the HTTP worker, the audio thread) would
    /// not wake it; this waits on the input and on the handler's pipe at once, and ends the input as
    /// soon as a stop arrives.
    class Input : public std::streambuf {
    public:
        explicit Input(int fd = 0) : fd_(fd) {}

    protected:
        int_type underflow() override;

    private:
        int fd_;
        char buffer_[4096];
    };
};

} // namespace stage
