#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace stage {

/// Where files are: resource lookup through search paths, the writable directory, and atomic writes.
class FileUtils {
public:
    static FileUtils& getInstance();

    /// Resource directories, searched in order by fullPathForFilename.
    void setSearchPaths(std::vector<std::string> paths);
    void addSearchPath(const std::string& path, bool front = false);
    const std::vector<std::string>& getSearchPaths() const { return searchPaths_; }

    /// An absolute path is returned as it is; a relative name is looked up in the search paths and the
    /// first existing file wins. "" when the name is found nowhere.
    std::string fullPathForFilename(const std::string& filename) const;
    /// True when `path` (absolute, or a resource name) names an existing regular file.
    bool isFileExist(const std::string& path) const;

    /// Whether the resources of `group` (the files one part of the game needs) are still on their
    /// way (a web page fetches those of the later scenes after its first frame, the group asked for
    /// first): a scene about to go where they are needed waits while this holds. Always false
    /// unless the platform sets a check.
    bool resourcesPending(const std::string& group) const { return pendingCheck_ && pendingCheck_(group); }
    void setResourcesPendingCheck(std::function<bool(const std::string&)> check) { pendingCheck_ = std::move(check); }

    /// The app's private writable directory; always ends with a separator.
    std::string getWritablePath() const;
    /// Moves the writable directory (created when missing) and clears it of temporary files that
    /// interrupted writes left behind.
    void setWritablePath(std::string path);
    /// Whether `name` has the form of writeFileAtomically's temporary files.
    static bool isTemporaryName(const std::string& name);
    /// Removes the temporary files of writeFileAtomically found in `dir`; how many were removed.
    static int removeStaleTemporaryFiles(const std::string& dir);

    /// The whole file, or nothing when it cannot be read. Anything but a regular file is refused
    /// without being opened, so a pipe or a device never blocks the caller.
    std::optional<std::vector<std::uint8_t>> getDataFromFile(const std::string& path) const;
    std::optional<std::string> getStringFromFile(const std::string& path) const;

    /// Replaces `path` with `data` so that a crash at any moment leaves either the old or the new
    /// file: a temporary file in the same directory, flushed, renamed over the old one, and the
    /// directory flushed. A symbolic link is kept: its target is replaced, in the target's directory.
    /// On failure the old file is untouched, the failing step is logged and false is returned; a
    /// failed flush of the directory is logged, but the file is written and true is returned.
    static bool writeFileAtomically(const std::string& path, const void* data, std::size_t size);
    static bool writeFileAtomically(const std::string& path, const std::string& data) {
        return writeFileAtomically(path, data.data(), data.size());
    }
    /// Renames whatever stands at `path` (a file, a directory, a pipe...) to `path`.unreadable, or
    /// `path`.unreadable.N with the first free N, never over an existing name, so that a new file
    /// can take its place. A symbolic link stays: its target is moved. The name it now has, or ""
    /// (with a log line) when it could not be moved.
    static std::string moveAside(const std::string& path);
    /// Creates a directory and its parents; true when it exists afterwards.
    static bool createDirectories(const std::string& path);

private:
    FileUtils() = default;
    std::vector<std::string> searchPaths_;
    mutable std::string writablePath_;
    std::function<bool(const std::string&)> pendingCheck_;
};

} // namespace stage
