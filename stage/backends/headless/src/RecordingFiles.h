#pragma once
// The safe reading of a recording's folder: its files are regular files inside it, opened without
// following a link, looked at before they are read, read in bounded pieces and checked against
// their record. Used by the reader and by the writer (for the data directory it copies). It may
// call the system's file calls and the format's limits, nothing of the game.
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "RecordingFormat.h"

namespace stage::recording {

// A file descriptor, closed with its owner.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }

private:
    int fd_ = -1;
};

// Why a file of a recording cannot be used, or "" when `fd` holds one: the files of a recording are
// regular files inside its folder, never links to elsewhere nor pipes or devices.
std::string refusedEntry(int dir, const std::string& name, int fd, int openError, const std::string& shown,
                         bool folder);

// How an entry of a recording is opened: never through a link, and non-blocking, so that a pipe
// put there is refused rather than waited on.
int openFlags(bool folder);

// Opens `name`, an entry of the folder `dir`, as the recording's. What is opened is then looked
// at, not the name, so nothing can be put in its place between the two. Throws Damaged.
Fd openEntry(int dir, const std::string& name, const std::string& shown, bool folder);

// The size of the open file `fd`.
std::uint64_t sizeOf(int fd);

// Reads `size` bytes of `fd` from its start in pieces, handing each to `piece`. Throws Damaged.
template <typename Piece>
void readPieces(int fd, std::uint64_t size, const std::string& shown, Piece&& piece) {
    char buffer[64 * 1024];
    std::uint64_t at = 0;
    while (at < size) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, size - at));
        const ssize_t n = ::pread(fd, buffer, want, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw Damaged{"cannot read " + shown + ": " + std::strerror(errno)};
        }
        if (n == 0) {
            throw Damaged{shown + " does not match its record (it ends before its recorded size)"};
        }
        piece(buffer, static_cast<std::size_t>(n));
        at += static_cast<std::uint64_t>(n);
    }
}

// Checks the file `fd` against its record: its size is looked at before anything of it is read, so
// that a file far larger than its record costs nothing, and its digest is taken piece by piece. The
// bytes go to `keep` when it is given. Throws Damaged.
void checkFile(const Fd& fd, const std::string& shown, std::uint64_t size, const std::string& hash,
               std::string* keep = nullptr);

// The folder `name` of the recording, opened once when first needed. Throws Damaged.
int subfolder(Fd& cache, int parent, const char* name);

// The lines of a file, read through a window of fixed size; a line longer than kMaxLineBytes is
// refused before more of it is read.
class LineReader {
public:
    enum class Result { Line, Cut, End };
    explicit LineReader(int fd) : fd_(fd) {}

    // The next line, without its newline. Throws Damaged.
    Result next(std::string& line);

private:
    int fd_;
    off_t offset_ = 0;
    char buffer_[64 * 1024];
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

} // namespace stage::recording
