#include "stage/io/FileUtils.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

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
}

std::optional<std::vector<std::uint8_t>> FileUtils::getDataFromFile(const std::string& path) const {
    const std::string full = fullPathForFilename(path);
    if (full.empty()) {
        return std::nullopt;
    }
    std::ifstream in(full, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::nullopt;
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

bool FileUtils::writeFileAtomically(const std::string& path, const void* data, std::size_t size) {
    const fs::path target(path);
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
        ok = ::rename(tmpl.c_str(), path.c_str()) == 0;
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
