// The recording's writer: a session as it goes, into a folder, each frame written whole when it
// ends (see RecordingWriter in Recording.h). The window and the page record through it. It may
// call the format (the lines), the safe file reading (for the data directory it copies), the file
// utilities and the log; nothing of the game or of a replay.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "RecordingFiles.h"
#include "RecordingFormat.h"
#include "stage/base/Log.h"
#include "stage/headless/Recording.h"
#include "stage/io/FileUtils.h"

namespace stage {

namespace fs = std::filesystem;
using namespace recording;

RecordingWriter::~RecordingWriter() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool RecordingWriter::canRecordInto(const std::string& dir, std::string& error) {
    std::error_code ec;
    const fs::path root(dir);
    if (fs::exists(root, ec) && (!fs::is_directory(root, ec) || !fs::is_empty(root, ec))) {
        error = "'" + dir + "' is not an empty folder; a recording is never written over anything";
        return false;
    }
    return true;
}

bool RecordingWriter::open(const std::string& dir, const std::string& dataDir, const RecordingStart& start,
                           std::string& error) {
    std::error_code ec;
    const fs::path root(dir);
    if (!canRecordInto(dir, error)) {
        return false;
    }
    fs::create_directories(root / kStartFolder, ec);
    fs::create_directories(root / kAnswerFolder, ec);
    if (ec) {
        error = "cannot make the folder '" + dir + "': " + ec.message();
        return false;
    }
    // The start state: every regular file of the data directory as it is before the game reads it.
    std::vector<Recording::StartFile> files;
    const Fd data(dataDir.empty() ? -1 : ::open(dataDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (data.get() >= 0) {
        for (const fs::directory_entry& entry : fs::directory_iterator(dataDir, ec)) {
            const std::string name = entry.path().filename().string();
            if (!plainName(name)) {
                continue;
            }
            // Links and anything but regular files are not the game's own and stay out; a file is
            // looked at before it is read, so that one that cannot be kept costs nothing.
            const Fd file(::openat(data.get(), name.c_str(), openFlags(false)));
            if (!refusedEntry(data.get(), name, file.get(), errno, name, false).empty()) {
                continue;
            }
            const std::uint64_t size = sizeOf(file.get());
            std::string bytes;
            try {
                if (size > kMaxFileBytes) {
                    throw Damaged{"larger than " + std::to_string(kMaxFileBytes) + " bytes"};
                }
                readPieces(file.get(), size, name,
                           [&](const char* piece, std::size_t n) { bytes.append(piece, n); });
            } catch (const Damaged& d) {
                Log::write("record: the data file '%s' cannot be kept (%s); the recording starts without it",
                           name.c_str(), d.why.c_str());
                continue;
            }
            if (!FileUtils::writeFileAtomically((root / kStartFolder / name).string(), bytes)) {
                error = "cannot copy '" + name + "' into the recording";
                return false;
            }
            files.push_back({name, bytes.size(), recordingDigest(bytes)});
        }
    }
    const std::string session = (root / kSessionFile).string();
    fd_ = ::open(session.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        error = "cannot write '" + session + "': " + std::strerror(errno);
        return false;
    }
    dir_ = dir;
    line(startLine(start, files));
    const int written = writePending();
    if (written != 0) {
        error = "cannot write '" + session + "': " + std::strerror(written);
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    wholeEnds_[0] = whole_;
    return true;
}

void RecordingWriter::line(const std::string& text) {
    if (fd_ < 0 || stopped_) {
        return;
    }
    if (text.size() >= kMaxLineBytes) {
        // A replay would refuse the whole recording for it.
        stop("a record longer than a recording's line may be");
        return;
    }
    pending_ += text;
    pending_ += '\n';
}

int RecordingWriter::writePending() {
    std::size_t at = 0;
    while (at < pending_.size()) {
        const ssize_t n =
            ::pwrite(fd_, pending_.data() + at, pending_.size() - at, whole_ + static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? errno : ENOSPC;
        }
        at += static_cast<std::size_t>(n);
    }
    whole_ += static_cast<off_t>(pending_.size());
    pending_.clear();
    return 0;
}

void RecordingWriter::stop(const std::string& why) {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    pending_.clear();
    // What the failed write left of the running frame is cut away: the file ends on a whole frame
    // again, and the room it took is free for the last line.
    (void)::ftruncate(fd_, whole_);
    writeStop(why, frames_ >= kKeptEnds - 1 ? frames_ - (kKeptEnds - 1) : 0);
    Log::write(
        "record: cannot write the recording any more (%s); it ends after frame %llu and the session goes on "
        "unrecorded",
        why.c_str(), static_cast<unsigned long long>(frames_));
}

void RecordingWriter::writeStop(const std::string& why, std::uint64_t oldest) {
    // The last line says why the recording ends there. Where a full disk has no room left for it,
    // the last frames down to `oldest` give theirs: a recording that says where and why it stopped
    // is worth more than its last fraction of a second.
    for (std::uint64_t frames = frames_;; --frames) {
        const off_t end = wholeEnds_[frames % kKeptEnds];
        if (::ftruncate(fd_, end) != 0) {
            break;
        }
        whole_ = end;
        frames_ = frames;
        pending_ = stopLine(frames + 1, why) + "\n";
        if (writePending() == 0) {
            break;
        }
        pending_.clear();
        (void)::ftruncate(fd_, whole_);
        if (frames == oldest) {
            break;
        }
    }
}

void RecordingWriter::input(const RecordedInput& in) {
    line(inputLine(in, nextFrame()));
}

void RecordingWriter::answer(const HttpTape::Answer& a) {
    if (fd_ < 0 || stopped_) {
        return;
    }
    // The body first: a line never names a file that is not there yet. Without its body the answer
    // cannot be replayed, nor can what follows it.
    if (a.response.body.size() > kMaxFileBytes) {
        stop("the answer to request " + std::to_string(a.request) + " is larger than a recording keeps");
        return;
    }
    if (!FileUtils::writeFileAtomically((fs::path(dir_) / answerPath(a.request)).string(), a.response.body)) {
        stop("cannot keep the body of the answer to request " + std::to_string(a.request));
        return;
    }
    line(answerLine(a, nextFrame()));
}

void RecordingWriter::frame(float dt, std::int64_t clock) {
    if (fd_ < 0 || stopped_) {
        return;
    }
    line(frameLine(nextFrame(), dt, clock));
    const int written = stopped_ ? 0 : writePending();
    if (written != 0) {
        // A full disk ends the recording, never the game.
        stop(std::strerror(written));
        return;
    }
    ++frames_;
    wholeEnds_[frames_ % kKeptEnds] = whole_;
}

void RecordingWriter::end() {
    if (fd_ < 0) {
        return;
    }
    // A recording that stopped ends with the line that says so.
    if (!stopped_) {
        line(endLine(nextFrame()));
        const int written = writePending();
        if (written != 0) {
            stop(std::strerror(written));
        }
    }
    ::close(fd_);
    fd_ = -1;
}

} // namespace stage
