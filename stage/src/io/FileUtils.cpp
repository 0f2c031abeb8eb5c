#include "stage/io/FileUtils.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "stage/base/Log.h"
#include "stage/io/FileFaults.h"

namespace stage {

namespace fs = std::filesystem;

namespace {
using Op = FileFaults::Op;

// The system calls of the file layer, each asking the test seam first when one is installed.
namespace sys {
bool injected(Op op, const std::string& path) {
    FileFaults* faults = FileFaults::active();
    if (!faults) {
        return false;
    }
    const int error = faults->enter(op, path).error;
    errno = error;
    return error != 0;
}

int open(Op op, const std::string& path, int flags) {
    return injected(op, path) ? -1 : ::open(path.c_str(), flags);
}

ssize_t read(int fd, void* buf, std::size_t n, const std::string& path) {
    return injected(Op::Read, path) ? -1 : ::read(fd, buf, n);
}

ssize_t write(int fd, const void* buf, std::size_t n, const std::string& path) {
    if (FileFaults* faults = FileFaults::active()) {
        const FileFaults::Verdict v = faults->enter(Op::Write, path);
        if (v.shortWrite && n > 1) {
            return ::write(fd, buf, n / 2);
        }
        if (v.error != 0) {
            errno = v.error;
            return -1;
        }
    }
    return ::write(fd, buf, n);
}

int mkstemp(std::string& tmpl) {
    return injected(Op::TempFile, tmpl) ? -1 : ::mkstemp(tmpl.data());
}

// Close and fsync consume the descriptor's state even when they fail, so an injected failure
// still closes or flushes, as the kernel may have done before reporting an error.
int consuming(Op op, int (*call)(int), int fd, const std::string& path) {
    const bool fail = injected(op, path);
    const int error = errno;
    const int r = call(fd);
    if (fail) {
        errno = error;
        return -1;
    }
    return r;
}

int fsync(Op op, int fd, const std::string& path) {
    return consuming(op, &::fsync, fd, path);
}

int close(Op op, int fd, const std::string& path) {
    return consuming(op, &::close, fd, path);
}

int rename(const std::string& from, const std::string& to) {
    return injected(Op::Rename, to) ? -1 : ::rename(from.c_str(), to.c_str());
}

int link(const std::string& from, const std::string& to) {
    return injected(Op::Link, to) ? -1 : ::link(from.c_str(), to.c_str());
}

int unlink(const std::string& path) {
    return injected(Op::Unlink, path) ? -1 : ::unlink(path.c_str());
}
} // namespace sys

std::string withSeparator(std::string p) {
    if (!p.empty() && p.back() != '/') {
        p += '/';
    }
    return p;
}

bool isRegularFile(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool writeAll(int fd, const void* data, std::size_t size, const std::string& path) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = sys::write(fd, p, size, path);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}
// The file a write to `path` must replace: a symbolic link is followed to its target (even one that
// does not exist yet), so that the link stays and the data lands where it points.
fs::path writeTarget(const std::string& path) {
    fs::path target(path);
    std::error_code ec;
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(target, ec)); ++hops) {
        const fs::path next = fs::read_symlink(target, ec);
        if (ec) {
            break;
        }
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return target;
}

} // namespace

// Temporary files of writeFileAtomically: "." + name + ".tmp." + six characters of mkstemp.
bool FileUtils::isTemporaryName(const std::string& name) {
    const std::size_t tag = name.rfind(".tmp.");
    return name.size() > 1 && name.front() == '.' && tag != std::string::npos && tag > 1 &&
           name.size() - (tag + 5) == 6;
}

FileUtils& FileUtils::getInstance() {
    static FileUtils instance;
    return instance;
}

void FileUtils::setSearchPaths(std::vector<std::string> paths) {
    searchPaths_.clear();
    for (auto& p : paths) {
        searchPaths_.push_back(withSeparator(std::move(p)));
    }
}

void FileUtils::addSearchPath(const std::string& path, bool front) {
    const std::string p = withSeparator(path);
    if (front) {
        searchPaths_.insert(searchPaths_.begin(), p);
    } else {
        searchPaths_.push_back(p);
    }
}

std::string FileUtils::fullPathForFilename(const std::string& filename) const {
    if (filename.empty()) {
        return {};
    }
    if (filename.front() == '/') {
        return filename;
    }
    for (const auto& dir : searchPaths_) {
        const std::string candidate = dir + filename;
        if (isRegularFile(candidate)) {
            return candidate;
        }
    }
    return {};
}

bool FileUtils::isFileExist(const std::string& path) const {
    const std::string full = fullPathForFilename(path);
    return !full.empty() && isRegularFile(full);
}

std::string FileUtils::getWritablePath() const {
    if (writablePath_.empty()) {
        char* pref = SDL_GetPrefPath("usagi", "usagi");
        if (pref) {
            writablePath_ = withSeparator(pref);
            SDL_free(pref);
            removeStaleTemporaryFiles(writablePath_);
        } else {
            writablePath_ = withSeparator(fs::temp_directory_path().string() + "/usagi");
            createDirectories(writablePath_);
        }
    }
    return writablePath_;
}

void FileUtils::setWritablePath(std::string path) {
    writablePath_ = withSeparator(std::move(path));
    if (!createDirectories(writablePath_)) {
        Log::write("files: cannot create writable directory %s", writablePath_.c_str());
    }
    removeStaleTemporaryFiles(writablePath_);
}

int FileUtils::removeStaleTemporaryFiles(const std::string& dir) {
    // A process killed between creating its temporary file and renaming it leaves the file behind;
    // the directory is ours alone, so at start-up no write of ours is under way and every one is stale.
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (isTemporaryName(name) && it->is_regular_file(ec) && fs::remove(it->path(), ec)) {
            ++removed;
        }
    }
    if (removed > 0) {
        Log::write("files: removed %d stale temporary files from %s", removed, dir.c_str());
    }
    return removed;
}

std::optional<std::vector<std::uint8_t>> FileUtils::getDataFromFile(const std::string& path) const {
    const std::string full = fullPathForFilename(path);
    if (full.empty()) {
        return std::nullopt;
    }
    // Only regular files hold data: a directory, device or pipe in a file's place is unreadable,
    // whichever way the name was given, and it is never opened: opening a pipe waits for a writer,
    // and opening a device may do anything.
    struct stat st {};
    if (::stat(full.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            Log::write("files: cannot open %s: %s", full.c_str(), std::strerror(errno));
        }
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        Log::write("files: %s is not a regular file", full.c_str());
        return std::nullopt;
    }
    // Should a pipe take the file's place between the two looks, O_NONBLOCK keeps the open from
    // waiting, and the second look refuses it.
    const int fd = sys::open(Op::Open, full, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno != ENOENT) {
            Log::write("files: cannot open %s: %s", full.c_str(), std::strerror(errno));
        }
        return std::nullopt;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        Log::write("files: %s is not a regular file", full.c_str());
        sys::close(Op::Close, fd, full);
        return std::nullopt;
    }
    std::vector<std::uint8_t> data;
    data.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buf[65536];
    for (;;) {
        const ssize_t n = sys::read(fd, buf, sizeof buf, full);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            Log::write("files: cannot read %s: %s", full.c_str(), std::strerror(errno));
            sys::close(Op::Close, fd, full);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        data.insert(data.end(), buf, buf + n);
    }
    // Everything is read; a failing close loses nothing, but says the storage is in trouble.
    if (sys::close(Op::Close, fd, full) != 0) {
        Log::write("files: closing %s failed: %s", full.c_str(), std::strerror(errno));
    }
    return data;
}

std::optional<std::string> FileUtils::getStringFromFile(const std::string& path) const {
    auto data = getDataFromFile(path);
    if (!data) {
        return std::nullopt;
    }
    return std::string(data->begin(), data->end());
}

namespace {
// Temporary files whose removal failed after a failed write; removal is tried again before each
// later write, so that none outlives the next successful one.
std::mutex leftoversMutex;
std::vector<std::string> leftovers;

void removeTemporary(const std::string& tmp) {
    if (sys::unlink(tmp) != 0 && errno != ENOENT) {
        const std::lock_guard<std::mutex> lock(leftoversMutex);
        leftovers.push_back(tmp);
    }
}

void removeLeftovers() {
    std::vector<std::string> names;
    {
        const std::lock_guard<std::mutex> lock(leftoversMutex);
        names.swap(leftovers);
    }
    for (const std::string& tmp : names) {
        removeTemporary(tmp);
    }
}
} // namespace

bool FileUtils::writeFileAtomically(const std::string& path, const void* data, std::size_t size) {
    removeLeftovers();
    const fs::path target = writeTarget(path);
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string tmp = (dir / ("." + target.filename().string() + ".tmp.XXXXXX")).string();
    const int fd = sys::mkstemp(tmp);
    if (fd < 0) {
        Log::write("files: cannot create a temporary file for %s: %s", target.c_str(), std::strerror(errno));
        return false;
    }
    // The first step that fails, and why.
    const char* failed = nullptr;
    int error = 0;
    auto step = [&](bool ok, const char* what) {
        if (!ok && !failed) {
            failed = what;
            error = errno;
        }
        return ok;
    };
    // The data must reach storage before the rename makes it the file: after a power cut, a
    // rename that outran its data would leave an empty or partial file in the old one's place.
    bool ok = step(writeAll(fd, data, size, tmp), "write") && step(sys::fsync(Op::Sync, fd, tmp) == 0, "flush");
    ok = step(sys::close(Op::Close, fd, tmp) == 0, "close") && ok;
    if (ok) {
        ::chmod(tmp.c_str(), 0644);
        ok = step(sys::rename(tmp, target.string()) == 0, "rename");
    }
    if (!ok) {
        Log::write("files: cannot %s %s: %s; the old file is kept", failed, target.c_str(), std::strerror(error));
        removeTemporary(tmp);
        return false;
    }
    // The rename is only durable once the directory entry itself reaches storage. The new file is
    // in place either way, so a failure here is reported and the write still counts as done.
    const int dfd = sys::open(Op::OpenDir, dir.string(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (dfd < 0) {
        Log::write("files: wrote %s, but cannot open its directory to flush it: %s", target.c_str(),
                   std::strerror(errno));
        return true;
    }
    if (sys::fsync(Op::SyncDir, dfd, dir.string()) != 0) {
        Log::write("files: wrote %s, but flushing its directory failed: %s", target.c_str(), std::strerror(errno));
    }
    if (sys::close(Op::CloseDir, dfd, dir.string()) != 0) {
        Log::write("files: wrote %s, but closing its directory failed: %s", target.c_str(), std::strerror(errno));
    }
    return true;
}

std::string FileUtils::moveAside(const std::string& path) {
    // A symbolic link stays, for the new file: what it points at is moved.
    const fs::path from = writeTarget(path);
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) {
        return {};
    }
    for (int n = 0; n < 1000; ++n) {
        const std::string kept = from.string() + ".unreadable" + (n == 0 ? std::string() : "." + std::to_string(n));
        // Never over another kept file: link() and renameat2's RENAME_NOREPLACE refuse an existing
        // name, so no check-then-rename race can overwrite one.
        int r = -1;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
        if (!sys::injected(Op::Rename, kept)) {
            r = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE);
        }
        const bool unsupported = r != 0 && (errno == EINVAL || errno == ENOSYS);
#else
        const bool unsupported = true;
#endif
        if (unsupported) {
            bool linkRefused = !S_ISREG(st.st_mode);
            if (!linkRefused) {
                r = sys::link(from.string(), kept);
                if (r == 0) {
                    sys::unlink(from.string());
                }
                // File systems without hard links (the browser's in-memory one among them) refuse
                // the link itself rather than an existing name.
                linkRefused = r != 0 && (errno == EMLINK || errno == EPERM || errno == ENOSYS ||
                                         errno == EXDEV || errno == ENOTSUP || errno == EOPNOTSUPP);
            }
            if (linkRefused) {
                // Directories and other kinds cannot be linked, nor can files where links are
                // refused; the directory is ours alone, so looking first is enough.
                struct stat other {};
                if (::lstat(kept.c_str(), &other) == 0) {
                    errno = EEXIST;
                    r = -1;
                } else {
                    r = sys::rename(from.string(), kept);
                }
            }
        }
        if (r == 0) {
            return kept;
        }
        if (errno != EEXIST) {
            Log::write("files: cannot move %s aside: %s", from.c_str(), std::strerror(errno));
            return {};
        }
    }
    Log::write("files: cannot move %s aside: every kept name is taken", from.c_str());
    return {};
}

bool FileUtils::createDirectories(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    return fs::is_directory(path, ec);
}

} // namespace stage
