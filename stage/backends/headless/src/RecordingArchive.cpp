// The recording's archive: one file (a POSIX ustar archive, uncompressed) unpacked into a folder
// of its own, member by member, each member's header checked before a byte of it is read (see
// RecordingArchive.h). What it unpacks is then read as any recording's folder is, by the reader.
// It may call the system's file calls and the format's names and limits; nothing of the game.
#include "stage/headless/RecordingArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "RecordingFiles.h"
#include "RecordingFormat.h"

namespace stage {

namespace fs = std::filesystem;
using namespace recording;

namespace {

constexpr std::size_t kBlock = 512;

// Where a member goes: its folder (none for the recording's own files) and its name there.
struct Place {
    const char* folder = nullptr;
    std::string name;
    bool isFolder = false;
    std::uint64_t maxBytes = 0;
};

std::string field(const char* header, std::size_t at, std::size_t size) {
    const char* from = header + at;
    return std::string(from, strnlen(from, size));
}

// An octal number of a header; false when it is not one (base-256 sizes included: no member of a
// recording is large enough to need them).
bool octal(const char* header, std::size_t at, std::size_t size, std::uint64_t& value) {
    value = 0;
    std::size_t i = 0;
    while (i < size && header[at + i] == ' ') {
        ++i;
    }
    bool any = false;
    for (; i < size && header[at + i] >= '0' && header[at + i] <= '7'; ++i) {
        if (value > (UINT64_MAX >> 3)) {
            return false;
        }
        value = value * 8 + static_cast<std::uint64_t>(header[at + i] - '0');
        any = true;
    }
    for (; i < size; ++i) {
        if (header[at + i] != ' ' && header[at + i] != '\0') {
            return false;
        }
    }
    return any;
}

bool checksumHolds(const char* header) {
    std::uint64_t recorded = 0;
    if (!octal(header, 148, 8, recorded)) {
        return false;
    }
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < kBlock; ++i) {
        sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(header[i]);
    }
    return sum == recorded;
}

bool allZero(const char* block) {
    for (std::size_t i = 0; i < kBlock; ++i) {
        if (block[i] != 0) {
            return false;
        }
    }
    return true;
}

// Splits a member's path into its parts; false when a part is empty, "." or "..", or the path is
// absolute: such a path leads out of the recording's place, or is not one a recording has.
bool partsOf(std::string path, std::vector<std::string>& parts) {
    parts.clear();
    while (path.rfind("./", 0) == 0) {
        path.erase(0, 2);
    }
    if (path.empty() || path[0] == '/' || path.find('\\') != std::string::npos) {
        return false;
    }
    if (path.back() == '/') {
        path.pop_back();
    }
    std::size_t from = 0;
    for (;;) {
        const std::size_t slash = path.find('/', from);
        const std::string part = path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        if (!plainName(part)) {
            return false;
        }
        parts.push_back(part);
        if (slash == std::string::npos) {
            return true;
        }
        from = slash + 1;
    }
}

// Where the member with these parts (below the top folder) belongs; false when a recording holds
// no such file.
bool placeOf(const std::vector<std::string>& parts, bool isFolder, Place& place) {
    place = Place{};
    place.isFolder = isFolder;
    if (parts.size() == 1) {
        const std::string& n = parts[0];
        if (isFolder) {
            if (n != kStartFolder && n != kAnswerFolder) {
                return false;
            }
        } else if (n == kSessionFile) {
            place.maxBytes = kMaxSessionBytes;
        } else if (n == kEndStateFile) {
            place.maxBytes = kMaxEndStateBytes;
        } else {
            return false;
        }
        place.name = n;
        return true;
    }
    if (parts.size() == 2 && !isFolder && (parts[0] == kStartFolder || parts[0] == kAnswerFolder)) {
        place.folder = parts[0] == kStartFolder ? kStartFolder : kAnswerFolder;
        place.name = parts[1];
        place.maxBytes = kMaxFileBytes;
        return true;
    }
    return false;
}

// Reads exactly `n` bytes at `at`; false at the end of the file.
bool readAt(int fd, char* into, std::size_t n, std::uint64_t at) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, into + got, n - got, static_cast<off_t>(at + got));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0) {
            throw Damaged{std::string("cannot be read: ") + std::strerror(errno)};
        }
        if (r == 0) {
            return false;
        }
        got += static_cast<std::size_t>(r);
    }
    return true;
}

// The folders made so far, opened once.
class Tree {
public:
    explicit Tree(int top) : top_(top) {}
    // The folder `name` of the recording (made when it is not there yet), or the top folder.
    int folder(const char* name) {
        if (!name) {
            return top_;
        }
        Fd& fd = name == std::string(kStartFolder) ? start_ : answers_;
        if (fd.get() < 0) {
            if (::mkdirat(top_, name, 0700) != 0 && errno != EEXIST) {
                throw Damaged{std::string("cannot make the folder ") + name + ": " + std::strerror(errno)};
            }
            fd = openEntry(top_, name, name, true);
        }
        return fd.get();
    }

private:
    int top_;
    Fd start_, answers_;
};

} // namespace

std::optional<std::string> RecordingArchive::unpack(const std::string& file, const std::string& parent,
                                                     std::string& madeFolder, std::string& membersFolder,
                                                     std::string& error) {
    madeFolder.clear();
    membersFolder.clear();
    const Fd archive(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (archive.get() < 0) {
        error = std::string("cannot open the archive: ") + std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(archive.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "not a recording's folder nor an archive of one (a regular file)";
        return std::nullopt;
    }
    const auto archiveSize = static_cast<std::uint64_t>(st.st_size);

    std::string made = (fs::path(parent) / "usagi-replay-XXXXXX").string();
    if (!::mkdtemp(made.data())) {
        error = "cannot make a folder to unpack the archive into: " + std::string(std::strerror(errno));
        return std::nullopt;
    }
    const Fd madeFd(::open(made.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    std::string top;
    std::string member = "the first member";
    try {
        if (madeFd.get() < 0) {
            throw Damaged{std::string("cannot open the folder it unpacks into: ") + std::strerror(errno)};
        }
        // The recording's folder is always named "recording" here, whatever the archive calls its top.
        if (::mkdirat(madeFd.get(), "recording", 0700) != 0) {
            throw Damaged{std::string("cannot make the recording's folder: ") + std::strerror(errno)};
        }
        const Fd recFd = openEntry(madeFd.get(), "recording", "recording", true);
        Tree tree(recFd.get());
        bool topKnown = false, sawSession = false, sawEnd = false;
        std::uint64_t at = 0;
        char header[kBlock];
        std::vector<std::string> parts;
        for (int index = 1;; ++index) {
            if (!readAt(archive.get(), header, kBlock, at)) {
                throw Damaged{"the archive is cut off after " + member + " (it lacks its end)"};
            }
            at += kBlock;
            if (allZero(header)) {
                sawEnd = true;
                break;
            }
            if (!checksumHolds(header)) {
                throw Damaged{index == 1 ? std::string("not a tar archive (its first header does not check)")
                                         : "the header after " + member + " is damaged (its checksum does not hold)"};
            }
            if (std::memcmp(header + 257, "ustar", 5) != 0) {
                throw Damaged{"member " + std::to_string(index) + " is not in the ustar format"};
            }
            std::string path = field(header, 0, 100);
            const std::string prefix = field(header, 345, 155);
            if (!prefix.empty()) {
                path = prefix + "/" + path;
            }
            member = "member '" + path + "'";
            const char type = header[156];
            if (type == '1' || type == '2') {
                throw Damaged{member + " is a link; the files of a recording are regular files inside its folder"};
            }
            if (type != '0' && type != '\0' && type != '5') {
                throw Damaged{member + " is not a regular file nor a folder (type '" + std::string(1, type) +
                              "'); a recording holds nothing else"};
            }
            const bool isFolder = type == '5';
            if (!partsOf(path, parts)) {
                throw Damaged{member + " has a path out of the recording's folder"};
            }
            std::uint64_t size = 0;
            if (!octal(header, 124, 12, size)) {
                throw Damaged{member + " has no size that can be read"};
            }
            if (isFolder && size != 0) {
                throw Damaged{member + " is a folder with bytes"};
            }
            // One top folder at most: named by the first member unless that is a file of the
            // recording itself.
            if (!topKnown) {
                Place probe;
                topKnown = true;
                if (!placeOf({parts.begin(), parts.end()}, isFolder, probe)) {
                    top = parts[0];
                }
            }
            if (!top.empty()) {
                if (parts[0] != top) {
                    throw Damaged{member + " is outside the archive's folder '" + top + "'"};
                }
                parts.erase(parts.begin());
            }
            if (parts.empty()) {
                if (!isFolder) {
                    throw Damaged{member + " is not a file of a recording"};
                }
                continue;
            }
            Place place;
            if (!placeOf(parts, isFolder, place)) {
                throw Damaged{member + " is not a file of a recording"};
            }
            const std::uint64_t padded = (size + kBlock - 1) / kBlock * kBlock;
            if (size > place.maxBytes && !isFolder) {
                throw Damaged{member + " is larger than a recording's file may be (" + std::to_string(size) +
                              " bytes)"};
            }
            if (padded > archiveSize - at) {
                throw Damaged{member + " says it holds " + std::to_string(size) +
                              " bytes, more than the archive has left: the archive is cut off or damaged"};
            }
            if (isFolder) {
                tree.folder(place.name.c_str());
                continue;
            }
            sawSession = sawSession || (place.folder == nullptr && place.name == kSessionFile);
            const int into = tree.folder(place.folder);
            const Fd out(::openat(into, place.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (out.get() < 0) {
                throw Damaged{errno == EEXIST ? member + " appears twice"
                                              : "cannot unpack " + member + ": " + std::strerror(errno)};
            }
            char piece[64 * 1024];
            for (std::uint64_t done = 0; done < size;) {
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof piece, size - done));
                if (!readAt(archive.get(), piece, n, at + done)) {
                    throw Damaged{"the archive is cut off inside " + member};
                }
                for (std::size_t written = 0; written < n;) {
                    const ssize_t w = ::write(out.get(), piece + written, n - written);
                    if (w < 0 && errno == EINTR) {
                        continue;
                    }
                    if (w <= 0) {
                        throw Damaged{"cannot unpack " + member + ": " + std::strerror(w < 0 ? errno : ENOSPC)};
                    }
                    written += static_cast<std::size_t>(w);
                }
                done += n;
            }
            at += padded;
        }
        if (sawEnd && !sawSession) {
            throw Damaged{"the archive holds no session.jsonl: not a recording"};
        }
    } catch (const Damaged& d) {
        error = d.why;
        std::error_code ec;
        fs::remove_all(made, ec);
        return std::nullopt;
    }
    madeFolder = made;
    membersFolder = top.empty() ? top : top + "/";
    return (fs::path(made) / "recording").string();
}

} // namespace stage
