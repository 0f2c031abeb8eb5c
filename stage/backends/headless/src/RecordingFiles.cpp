// The safe reading of a recording's folder (see RecordingFiles.h). It may call the system's file
// calls and the format's limits and digest, nothing of the game.
#include "RecordingFiles.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace stage::recording {

// Gives the reason an entry is refused, or an empty string when it may be used. With a negative fd
// the reason comes from openError; otherwise fstat on the open descriptor decides, so the type
// checked is that of the very file that will be read.
std::string refusedEntry(int dir, const std::string& name, int fd, int openError, const std::string& shown,
                         bool folder) {
    if (fd < 0) {
        struct stat link {};
        // A link opened as a folder without being followed fails as "not a folder".
        if (openError == ENOTDIR && ::fstatat(dir, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(link.st_mode)) {
            // Turned into ELOOP so that the switch reports a link, as it does for a file opened
            // with O_NOFOLLOW.
            openError = ELOOP;
        }
        switch (openError) {
        case ENOENT:
            return shown + " is missing";
        case ELOOP:
            return shown +
                   " is a symbolic link; the files of a recording are regular files inside its folder";
        case ENOTDIR:
            return shown + " is not a folder";
        default:
            return "cannot open " + shown + ": " + std::strerror(openError);
        }
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return "cannot read " + shown + ": " + std::strerror(errno);
    }
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) {
        return shown + (folder ? " is not a folder" : " is not a regular file");
    }
    return {};
}

int openFlags(bool folder) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; refusedEntry then turns it
    // away by its type.
    return O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (folder ? O_DIRECTORY : 0);
}

Fd openEntry(int dir, const std::string& name, const std::string& shown, bool folder) {
    Fd fd(::openat(dir, name.c_str(), openFlags(folder)));
    // Saved at once, since the fstatat in refusedEntry may overwrite errno.
    const int openError = errno;
    const std::string why = refusedEntry(dir, name, fd.get(), openError, shown, folder);
    if (!why.empty()) {
        throw Damaged{why};
    }
    return fd;
}

// A failed fstat gives 0, the same as an empty file.
std::uint64_t sizeOf(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// Compares the size first, so a file of the wrong length is refused before any of it is hashed.
// `keep` may be null; it is filled while the digest runs, so after a throw it can hold bytes that
// did not match.
void checkFile(const Fd& fd, const std::string& shown, std::uint64_t size, const std::string& hash,
               std::string* keep) {
    const std::uint64_t actual = sizeOf(fd.get());
    if (actual != size) {
        throw Damaged{shown + " does not match its record (damaged or exchanged: " + std::to_string(actual) +
                      " bytes where " + std::to_string(size) + " were recorded)"};
    }
    Digest digest;
    if (keep) {
        keep->clear();
        keep->reserve(static_cast<std::size_t>(size));
    }
    readPieces(fd.get(), size, shown, [&](const char* bytes, std::size_t n) {
        digest.add(bytes, n);
        if (keep) {
            keep->append(bytes, n);
        }
    });
    if (digest.hex() != hash) {
        throw Damaged{shown + " does not match its record (damaged or exchanged)"};
    }
}

// A negative descriptor in `cache` means not opened yet. Later calls return it without looking at
// `name`, so each folder needs a cache of its own.
int subfolder(Fd& cache, int parent, const char* name) {
    if (cache.get() < 0) {
        cache = openEntry(parent, name, name, true);
    }
    return cache.get();
}

// Joins a line across buffer refills and leaves out its newline. For a file "ab\ncd" the calls
// give Line with "ab", Cut with "cd", then End.
LineReader::Result LineReader::next(std::string& line) {
    line.clear();
    for (;;) {
        const char* from = buffer_ + begin_;
        const auto* newline = static_cast<const char*>(std::memchr(from, '\n', end_ - begin_));
        const std::size_t take = newline ? static_cast<std::size_t>(newline - from) : end_ - begin_;
        // Checked before appending, so `line` never grows past the limit even when no newline
        // comes.
        if (line.size() + take > kMaxLineBytes) {
            throw Damaged{"the line is longer than " + std::to_string(kMaxLineBytes) + " bytes"};
        }
        line.append(from, take);
        begin_ += take;
        if (newline) {
            ++begin_;
            return Result::Line;
        }
        ssize_t n;
        do {
            n = ::pread(fd_, buffer_, sizeof buffer_, offset_);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            throw Damaged{std::string("cannot be read: ") + std::strerror(errno)};
        }
        if (n == 0) {
            return line.empty() ? Result::End : Result::Cut;
        }
        // pread leaves the descriptor's own position alone, so offset_ alone tells where the next
        // refill starts.
        offset_ += n;
        begin_ = 0;
        end_ = static_cast<std::size_t>(n);
    }
}

} // namespace stage::recording
