#include "stage/headless/StopSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "stage/base/Log.h"

namespace stage {

namespace {
std::atomic<int> gReceived{0};
// The write end is written from the handler (write is async-signal-safe); the read end wakes a
// reader waiting in poll. Both are made once, before the handler can run.
int gWake[2] = {-1, -1};

static_assert(std::atomic<int>::is_always_lock_free, "the handler stores without a lock");

extern "C" void onStopSignal(int signal) {
    int expected = 0;
    if (!gReceived.compare_exchange_strong(expected, signal)) {
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    const int saved = errno;
    if (gWake[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(gWake[1], &byte, 1);
    }
    errno = saved;
}
} // namespace

void StopSignals::install() {
    if (gWake[0] < 0 && ::pipe2(gWake, O_CLOEXEC | O_NONBLOCK) != 0) {
        gWake[0] = gWake[1] = -1;
    }
    struct sigaction action {};
    action.sa_handler = &onStopSignal;
    sigemptyset(&action.sa_mask);
    // Restarted system calls: a save in the middle of its write must not fail because someone asked
    // the run to stop; the run stops after it.
    action.sa_flags = SA_RESTART;
    // A closed terminal (SIGHUP) and Ctrl-\\ (SIGQUIT) stop the run as Ctrl-C does, so that neither
    // leaves its temporary data directory behind.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        // A signal ignored by whoever started the run (a shell's background job ignores SIGINT,
        // so that Ctrl-C stops only the foreground) stays ignored.
        struct sigaction was {};
        if (::sigaction(signal, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) {
            continue;
        }
        ::sigaction(signal, &action, nullptr);
    }
}

int StopSignals::received() {
    return gReceived.load(std::memory_order_relaxed);
}

void StopSignals::leaveBySignal() {
    const int signal = received();
    if (signal == 0) {
        return;
    }
    ::signal(signal, SIG_DFL);
    if (signal == SIGQUIT) {
        // The run has ended in order: a core of that shows nothing. A second SIGQUIT while a run
        // is stopping still dumps the core of whatever holds it up.
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
    }
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    // Not reached unless the signal is ignored by a debugger or the like.
    ::_exit(128 + signal);
}

StopSignals::Input::int_type StopSignals::Input::underflow() {
    if (gptr() < egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    for (;;) {
        if (received() != 0) {
            return traits_type::eof();
        }
        pollfd fds[2] = {{fd_, POLLIN, 0}, {gWake[0], POLLIN, 0}};
        const int ready = ::poll(fds, gWake[0] >= 0 ? 2 : 1, -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return traits_type::eof();
        }
        if (received() != 0) {
            return traits_type::eof();
        }
        if (fds[0].revents == 0) {
            continue;
        }
        const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n < 0) {
            Log::write("script: reading standard input failed: %s", std::strerror(errno));
        }
        if (n <= 0) {
            return traits_type::eof();
        }
        setg(buffer_, buffer_, buffer_ + n);
        return traits_type::to_int_type(*gptr());
    }
}

} // namespace stage
