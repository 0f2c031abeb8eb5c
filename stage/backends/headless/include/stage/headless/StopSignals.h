#pragma once
#include <streambuf>

namespace stage {

/// SIGINT, SIGTERM, SIGHUP and SIGQUIT in a headless run. Killed on the spot, a run would leave its
/// temporary data directory behind and its script half read; with these installed it stops after
/// the frame that is running, ends the way it ends after its last script line, and then leaves by
/// the signal, so that whoever started it (a shell loop, a test runner, a closed terminal) sees it
/// killed by that signal. Leaving by SIGQUIT dumps no core: the run ended in order.
class StopSignals {
public:
    /// Catches the four from now on (each unless ignored on entry, as a shell's background job
    /// ignores SIGINT and nohup SIGHUP). A second one while stopping ends the process at once, with
    /// that signal's default action (a core for SIGQUIT): someone who presses Ctrl-C twice means it.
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
