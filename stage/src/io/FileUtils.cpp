#include "stage/io/FileUtils.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "stage/base/Log.h"

namespace stage {

namespace fs = std::filesystem;

namespace {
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

bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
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

// Temporary files of writeFileAtomically: "." + name + ".tmp." + six characters of mkstemp.
bool isOwnTemporaryName(const std::string& name) {
    const std::size_t tag = name.rfind(".tmp.");
    return name.size() > 1 && name.front() == '.' && tag != std::string::npos && tag > 1 &&
           name.size() - (tag + 5) == 6;
}
} // namespace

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
        if (isOwnTemporaryName(name) && it->is_regular_file(ec) && fs::remove(it->path(), ec)) {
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
    const int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) {
            Log::write("files: cannot open %s: %s", full.c_str(), std::strerror(errno));
        }
        return std::nullopt;
    }
    // Only regular files hold data: a directory, device or pipe in a file's place is unreadable,
    // whichever way the name was given.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        Log::write("files: %s is not a regular file", full.c_str());
        ::close(fd);
        return std::nullopt;
    }
    std::vector<std::uint8_t> data;
    data.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            Log::write("files: cannot read %s: %s", full.c_str(), std::strerror(errno));
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        data.insert(data.end(), buf, buf + n);
    }
    ::close(fd);
    return data;
}

std::optional<std::string> FileUtils::getStringFromFile(const std::string& path) const {
    auto data = getDataFromFile(path);
    if (!data) {
        return std::nullopt;
    }
    return std::string(data->begin(), data->end());
}

bool FileUtils::writeFileAtomically(const std::string& path, const void* data, std::size_t size) {
    const fs::path target = writeTarget(path);
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string tmpl = (dir / ("." + target.filename().string() + ".tmp.XXXXXX")).string();
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) {
        return false;
    }
    bool ok = writeAll(fd, data, size) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) {
        ::chmod(tmpl.c_str(), 0644);
        ok = ::rename(tmpl.c_str(), target.c_str()) == 0;
    }
    if (!ok) {
        ::unlink(tmpl.c_str());
        return false;
    }
    // The rename is only durable once the directory entry itself reaches storage.
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

bool FileUtils::createDirectories(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    return fs::is_directory(path, ec);
}

} // namespace stage
