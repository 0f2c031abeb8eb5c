// The recording's reader: a recording's folder checked whole, then read again frame by frame
// (see Recording in Recording.h). It may call the format (the lines), the safe file reading and
// the file utilities; the player reads through it, and it calls nothing of the game.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>

#include "RecordingFiles.h"
#include "RecordingFormat.h"
#include "stage/headless/Headless.h"
#include "stage/headless/Recording.h"
#include "stage/io/FileUtils.h"

namespace stage {

namespace fs = std::filesystem;
using namespace recording;

namespace {

// The session file read record by record, each checked against those before it: the start first,
// the frames in order, nothing after the end. What a frame holds is handed on as it is read, and
// nothing of it is kept.
class SessionReader {
public:
    // Every byte read goes on to `copyTo` too when it is given.
    explicit SessionReader(int fd, int copyTo = -1) : lines_(fd, copyTo) {}

    // The next record; false at the end of the file. Throws Damaged.
    bool next(Record& r) {
        ++line_;
        const LineReader::Result got = lines_.next(raw_);
        if (got == LineReader::Result::End) {
            --line_;
            return false;
        }
        if (got == LineReader::Result::Cut) {
            // The last write of a killed session: what it began is dropped.
            cut_ = true;
            return false;
        }
        if (sawEnd_) {
            throw Damaged{"a record follows the end of the session"};
        }
        const json j = json::parse(raw_, nullptr, false);
        if (j.is_discarded() || !j.is_object()) {
            throw Damaged{"not a JSON object"};
        }
        const std::string k = text(j, "k");
        if (!sawStart_) {
            if (k != "start") {
                throw Damaged{"the first line is not the start of a session"};
            }
            r = startRecord(j);
            sawStart_ = true;
            return true;
        }
        const std::uint64_t expected = frames_ + 1;
        const auto f = static_cast<std::uint64_t>(integer(j, "f", 1, Headless::kMaxFrames * 100));
        if (f != expected) {
            throw Damaged{"frame " + std::to_string(f) + " where frame " + std::to_string(expected) +
                          " comes next"};
        }
        r = laterRecord(k, j);
        switch (r.kind) {
        case Record::Kind::Frame:
            ++frames_;
            pending_ = false;
            break;
        case Record::Kind::Answer:
        case Record::Kind::Input:
        case Record::Kind::Pending:
            pending_ = true;
            break;
        case Record::Kind::Check:
            break;
        case Record::Kind::End:
        case Record::Kind::Stop:
            sawEnd_ = true;
            break;
        case Record::Kind::Start:
            break;
        }
        return true;
    }

    std::uint64_t line() const { return line_; }
    bool sawStart() const { return sawStart_; }
    std::uint64_t frames() const { return frames_; }
    // The last line was cut off, or what arrived in the frame that never finished is there without
    // its frame.
    bool cut() const { return cut_ || pending_; }

private:
    LineReader lines_;
    std::string raw_;
    std::uint64_t line_ = 0;
    std::uint64_t frames_ = 0;
    bool sawStart_ = false;
    bool sawEnd_ = false;
    bool cut_ = false;
    bool pending_ = false;
};

// What is wrong with a line of the session file, named by its number as both passes over it name it.
std::string atLine(const std::string& session, std::uint64_t line, const std::string& why) {
    return session + " line " + std::to_string(line) + ": " + why;
}

} // namespace

// The folder and the session file as they were checked; the later passes read these, not
// whatever the names stand for by then.
struct Recording::Files {
    Fd folder;
    // A private copy of the session file as it was checked: what plays is what was checked, even
    // when the file itself is changed or cut short meanwhile.
    Fd session;
    // The session file itself, and what it looked like when it was copied, to tell a change.
    Fd original;
    struct stat copied {};
};

namespace {

// A file of the temporary folder that nobody else can reach: it has no name (or its name is
// removed at once), so that it goes with its last descriptor. Throws Damaged.
Fd privateFile(const std::string& shown) {
    std::error_code ec;
    const fs::path tmp = fs::temp_directory_path(ec);
    const std::string folder = ec ? "/tmp" : tmp.string();
    Fd file;
#ifdef O_TMPFILE
    file = Fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
#endif
    if (file.get() < 0) {
        std::string name = folder + "/usagi-session-XXXXXX";
        file = Fd(::mkostemp(name.data(), O_CLOEXEC));
        if (file.get() >= 0) {
            ::unlink(name.c_str());
        }
    }
    if (file.get() < 0) {
        throw Damaged{"cannot keep a copy of " + shown + " to play: " + std::strerror(errno)};
    }
    return file;
}

} // namespace

std::optional<Recording> Recording::load(const std::string& dir, std::string& error,
                                        const std::optional<std::string>& membersFolder) {
    const fs::path sessionPath = fs::path(dir) / kSessionFile;
    const std::string shown =
        membersFolder ? "member '" + *membersFolder + kSessionFile + "'" : sessionPath.string();
    auto files = std::make_shared<Files>();
    files->folder = Fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (files->folder.get() < 0) {
        error = "no recording at '" + dir + "'";
        return std::nullopt;
    }
    files->session = Fd(::openat(files->folder.get(), kSessionFile, openFlags(false)));
    const int openError = errno;
    if (files->session.get() < 0 && openError == ENOENT) {
        error = "'" + dir + "' holds no " + kSessionFile + ": not a recording";
        return std::nullopt;
    }
    error = refusedEntry(files->folder.get(), kSessionFile, files->session.get(), openError, shown, false);
    if (!error.empty()) {
        return std::nullopt;
    }
    // The check reads the session file once, and keeps what it read in a copy of its own for the
    // later passes.
    try {
        ::fstat(files->session.get(), &files->copied);
        files->original = std::move(files->session);
        files->session = privateFile(shown);
    } catch (const Damaged& d) {
        error = d.why;
        return std::nullopt;
    }
    Recording rec;
    rec.dir = dir;
    rec.sessionShown_ = shown;
    Fd startFolder, answerFolder;
    SessionReader reader(files->original.get(), files->session.get());
    Record r;
    try {
        // Everything is checked here, so that a damaged recording is refused before anything of it
        // plays; what is read goes, line by line, and the bodies are only looked at.
        while (reader.next(r)) {
            switch (r.kind) {
            case Record::Kind::Start:
                for (const StartFile& f : r.files) {
                    const int start = subfolder(startFolder, files->folder.get(), kStartFolder);
                    checkFile(openEntry(start, f.name, f.name, false), f.name, f.size, f.hash);
                }
                rec.start = r.start;
                rec.startFiles = std::move(r.files);
                break;
            case Record::Kind::Answer: {
                const int answers = subfolder(answerFolder, files->folder.get(), kAnswerFolder);
                const std::string shown = answerPath(r.answer.request);
                checkFile(openEntry(answers, answerName(r.answer.request), shown, false), shown, r.bodySize,
                          r.bodyHash);
                break;
            }
            case Record::Kind::End:
                rec.ended = true;
                break;
            case Record::Kind::Stop:
                rec.stopped = r.why.empty() ? "no reason given" : r.why;
                break;
            case Record::Kind::Input:
            case Record::Kind::Pending:
            case Record::Kind::Check:
            case Record::Kind::Frame:
                break;
            }
        }
    } catch (const Damaged& d) {
        error = atLine(shown, reader.line(), d.why);
        return std::nullopt;
    } catch (const json::exception& e) {
        error = atLine(shown, reader.line(), e.what());
        return std::nullopt;
    }
    if (!reader.sawStart()) {
        error = shown + ": the start of the session is missing (an empty or cut-off recording)";
        return std::nullopt;
    }
    rec.frameCount = reader.frames();
    rec.cut = reader.cut();
    rec.files_ = std::move(files);
    return rec;
}

bool Recording::restoreStart(const std::string& dataDir, std::string& error) const {
    if (startFiles.empty()) {
        return true;
    }
    if (!files_) {
        error = "the recording was not loaded";
        return false;
    }
    try {
        Fd startFolder;
        const int start = subfolder(startFolder, files_->folder.get(), kStartFolder);
        std::string bytes;
        for (const StartFile& f : startFiles) {
            // Read again as it is now, and checked again: what was checked may have been exchanged since.
            checkFile(openEntry(start, f.name, f.name, false), f.name, f.size, f.hash, &bytes);
            if (!FileUtils::writeFileAtomically((fs::path(dataDir) / f.name).string(), bytes)) {
                error = "cannot copy the start file '" + f.name + "' into " + dataDir;
                return false;
            }
        }
    } catch (const Damaged& d) {
        error = "the start file " + d.why;
        return false;
    }
    return true;
}

bool Recording::readAgain(const std::function<bool(Record&)>& each, std::string& error) const {
    if (!files_) {
        error = "the recording was not loaded";
        return frameCount == 0;
    }
    SessionReader reader(files_->session.get());
    Fd answerFolder;
    Record r;
    try {
        while (reader.next(r)) {
            if (r.kind == Record::Kind::Answer) {
                const int answers = subfolder(answerFolder, files_->folder.get(), kAnswerFolder);
                const std::string shown = answerPath(r.answer.request);
                // The body is read only now, when its frame is reached, and let go after it.
                checkFile(openEntry(answers, answerName(r.answer.request), shown, false), shown, r.bodySize,
                          r.bodyHash, &r.answer.response.body);
            }
            if (!each(r)) {
                return true;
            }
        }
    } catch (const Damaged& d) {
        error = atLine(sessionShown_, reader.line(), d.why);
        return false;
    } catch (const json::exception& e) {
        error = atLine(sessionShown_, reader.line(), e.what());
        return false;
    }
    if (reader.frames() < frameCount) {
        error = sessionShown_ + " ends before frame " +
                std::to_string(reader.frames() + 1);
        return false;
    }
    return true;
}

bool Recording::eachFrame(const std::function<bool(const Frame&)>& each, std::string& error) const {
    Frame frame;
    std::uint64_t seen = 0;
    return readAgain(
        [&](Record& r) {
            switch (r.kind) {
            case Record::Kind::Input:
                frame.inputs.push_back(r.input);
                break;
            case Record::Kind::Answer:
                frame.answers.push_back(std::move(r.answer));
                break;
            case Record::Kind::Pending:
                frame.pending.push_back(r.group);
                break;
            case Record::Kind::Frame:
                frame.dt = r.dt;
                frame.clock = r.clock;
                ++seen;
                if (!each(frame)) {
                    return false;
                }
                frame = Frame{};
                break;
            default:
                break;
            }
            // What follows the last whole frame is not handed on.
            return seen < frameCount;
        },
        error);
}

std::string Recording::changedSinceLoaded() const {
    struct stat now {};
    if (!files_ || ::fstat(files_->original.get(), &now) != 0) {
        return {};
    }
    const struct stat& then = files_->copied;
    if (now.st_size == then.st_size && now.st_mtim.tv_sec == then.st_mtim.tv_sec &&
        now.st_mtim.tv_nsec == then.st_mtim.tv_nsec && now.st_ctim.tv_sec == then.st_ctim.tv_sec &&
        now.st_ctim.tv_nsec == then.st_ctim.tv_nsec) {
        return {};
    }
    return sessionShown_ + " changed after it was checked (" + std::to_string(then.st_size) +
           " bytes then, " + std::to_string(now.st_size) + " now); the session plays as it was checked";
}

std::string Recording::partsThatDiffer(const nlohmann::json& session, const nlohmann::json& replay) {
    std::string differs;
    for (const char* part : kComparedParts) {
        if (session.value(part, nlohmann::json()) != replay.value(part, nlohmann::json())) {
            differs += differs.empty() ? part : std::string(", ") + part;
        }
    }
    return differs;
}

std::optional<std::string> Recording::endState(std::string& why) const {
    why.clear();
    if (!files_) {
        return std::nullopt;
    }
    const Fd file(::openat(files_->folder.get(), kEndStateFile, openFlags(false)));
    const int openError = errno;
    if (file.get() < 0 && openError == ENOENT) {
        return std::nullopt;
    }
    why = refusedEntry(files_->folder.get(), kEndStateFile, file.get(), openError, kEndStateFile, false);
    if (!why.empty()) {
        return std::nullopt;
    }
    const std::uint64_t size = sizeOf(file.get());
    if (size > kMaxEndStateBytes) {
        why = std::string(kEndStateFile) + " is larger than a state dump (" + std::to_string(size) + " bytes)";
        return std::nullopt;
    }
    std::string bytes;
    try {
        readPieces(file.get(), size, kEndStateFile,
                   [&](const char* piece, std::size_t n) { bytes.append(piece, n); });
    } catch (const Damaged& d) {
        why = d.why;
        return std::nullopt;
    }
    return bytes;
}

} // namespace stage
