#include "stage/headless/Recording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <nlohmann/json.hpp>

#include "stage/base/Clock.h"
#include "stage/base/Log.h"
#include "stage/headless/Headless.h"
#include "stage/headless/StopSignals.h"
#include "stage/io/FileUtils.h"
#include "stage/render/View.h"
#include "stage/scene/Application.h"
#include "stage/scene/Director.h"

namespace stage {

namespace fs = std::filesystem;

namespace {

constexpr int kVersion = 1;
constexpr const char* kSessionFile = "session.jsonl";
// A start file or answer body larger than this is not something the game wrote or received.
constexpr std::uint64_t kMaxFileBytes = 64ull * 1024 * 1024;
constexpr int kMaxScreenSide = 8192;
// A line of the session file longer than this is not one the writer wrote: the longest it writes
// is the start, with one short entry for each file of the data directory.
constexpr std::size_t kMaxLineBytes = 1024 * 1024;
// The window's end state is a state dump, a few hundred kilobytes at most.
constexpr std::uint64_t kMaxEndStateBytes = 16ull * 1024 * 1024;

using json = nlohmann::json;
using Phase = EventDispatcher::TouchPhase;
using Kind = RecordedInput::Kind;

const char* phaseName(Phase phase) {
    switch (phase) {
    case Phase::Began:
        return "began";
    case Phase::Moved:
        return "moved";
    case Phase::Ended:
        return "ended";
    case Phase::Cancelled:
        return "cancelled";
    }
    return "began";
}

const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::Touch:
        return "touch";
    case Kind::KeyPressed:
        return "key_down";
    case Kind::KeyReleased:
        return "key_up";
    case Kind::Acceleration:
        return "accel";
    case Kind::CancelTouches:
        return "cancel_touches";
    case Kind::Background:
        return "background";
    case Kind::Foreground:
        return "foreground";
    case Kind::Resize:
        return "resize";
    }
    return "touch";
}

// Why a line of the session file cannot be used; caught where the line number is known.
struct Damaged {
    std::string why;
};

const json& field(const json& j, const char* name) {
    auto it = j.find(name);
    if (it == j.end()) {
        throw Damaged{std::string("'") + name + "' is missing"};
    }
    return *it;
}

std::int64_t integer(const json& j, const char* name, std::int64_t lo, std::int64_t hi) {
    const json& v = field(j, name);
    if (!v.is_number_integer()) {
        throw Damaged{std::string("'") + name + "' is not a whole number"};
    }
    // Unsigned values above the signed range compare as out of range, not as negative numbers.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(hi)) {
        throw Damaged{std::string("'") + name + "' is out of range"};
    }
    const std::int64_t n = v.get<std::int64_t>();
    if (n < lo || n > hi) {
        throw Damaged{std::string("'") + name + "' is out of range"};
    }
    return n;
}

double real(const json& j, const char* name, double lo, double hi) {
    const json& v = field(j, name);
    if (!v.is_number()) {
        throw Damaged{std::string("'") + name + "' is not a number"};
    }
    const double d = v.get<double>();
    if (!std::isfinite(d) || d < lo || d > hi) {
        throw Damaged{std::string("'") + name + "' is out of range"};
    }
    return d;
}

std::string text(const json& j, const char* name) {
    const json& v = field(j, name);
    if (!v.is_string()) {
        throw Damaged{std::string("'") + name + "' is not a text"};
    }
    return v.get<std::string>();
}

bool flag(const json& j, const char* name) {
    const json& v = field(j, name);
    if (!v.is_boolean()) {
        throw Damaged{std::string("'") + name + "' is not true or false"};
    }
    return v.get<bool>();
}

// A start file's name: one plain name inside start/, never a way out of it.
bool plainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

// Touch points far outside any screen are not something a window hands over.
constexpr double kMaxCoordinate = 1e6;

RecordedInput inputOf(const json& j, Kind kind) {
    RecordedInput in;
    in.kind = kind;
    in.clock = integer(j, "clock", 0, Headless::kMaxEpoch);
    switch (kind) {
    case Kind::Touch: {
        const std::string phase = text(j, "phase");
        if (phase == "began") {
            in.phase = Phase::Began;
        } else if (phase == "moved") {
            in.phase = Phase::Moved;
        } else if (phase == "ended") {
            in.phase = Phase::Ended;
        } else if (phase == "cancelled") {
            in.phase = Phase::Cancelled;
        } else {
            throw Damaged{"unknown touch phase '" + phase + "'"};
        }
        in.touchId = static_cast<int>(integer(j, "id", 0, 1000));
        in.location = {static_cast<float>(real(j, "x", -kMaxCoordinate, kMaxCoordinate)),
                       static_cast<float>(real(j, "y", -kMaxCoordinate, kMaxCoordinate))};
        break;
    }
    case Kind::KeyPressed:
    case Kind::KeyReleased:
        in.keyCode = static_cast<int>(integer(j, "code", 0, 1 << 30));
        break;
    case Kind::Acceleration:
        in.reading = {real(j, "x", -1e3, 1e3), real(j, "y", -1e3, 1e3), real(j, "z", -1e3, 1e3),
                      real(j, "t", -1e12, 1e12)};
        break;
    case Kind::Resize:
        in.width = static_cast<int>(integer(j, "w", 1, kMaxScreenSide));
        in.height = static_cast<int>(integer(j, "h", 1, kMaxScreenSide));
        break;
    case Kind::CancelTouches:
    case Kind::Background:
    case Kind::Foreground:
        break;
    }
    return in;
}

std::optional<Kind> inputKind(const std::string& name) {
    for (Kind k : {Kind::Touch, Kind::KeyPressed, Kind::KeyReleased, Kind::Acceleration, Kind::CancelTouches,
                   Kind::Background, Kind::Foreground, Kind::Resize}) {
        if (name == kindName(k)) {
            return k;
        }
    }
    return std::nullopt;
}

std::string answerPath(std::uint64_t request) {
    return "answers/" + std::to_string(request) + ".body";
}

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
                         bool folder) {
    if (fd < 0) {
        struct stat link {};
        // A link opened as a folder without being followed fails as "not a folder".
        if (openError == ENOTDIR && ::fstatat(dir, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(link.st_mode)) {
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

// Opens `name`, an entry of the folder `dir`, as the recording's: never through a link. What is
// opened is then looked at, not the name, so nothing can be put in its place between the two.
// Non-blocking, so that a pipe put there is refused rather than waited on.
int openFlags(bool folder) {
    return O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (folder ? O_DIRECTORY : 0);
}

Fd openEntry(int dir, const std::string& name, const std::string& shown, bool folder) {
    Fd fd(::openat(dir, name.c_str(), openFlags(folder)));
    const int openError = errno;
    const std::string why = refusedEntry(dir, name, fd.get(), openError, shown, folder);
    if (!why.empty()) {
        throw Damaged{why};
    }
    return fd;
}

std::uint64_t sizeOf(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// The 64-bit FNV-1a digest, taken piece by piece.
class Digest {
public:
    void add(const char* bytes, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            h_ ^= static_cast<unsigned char>(bytes[i]);
            h_ *= 0x100000001b3ull;
        }
    }
    std::string hex() const {
        char out[17];
        std::snprintf(out, sizeof out, "%016" PRIx64, h_);
        return out;
    }

private:
    std::uint64_t h_ = 0xcbf29ce484222325ull;
};

// Reads `size` bytes of `fd` from its start in pieces, handing each to `piece`.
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
// bytes go to `keep` when it is given.
void checkFile(const Fd& fd, const std::string& shown, std::uint64_t size, const std::string& hash,
               std::string* keep = nullptr) {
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

// The folder `name` of the recording, opened once when first needed.
int subfolder(Fd& cache, int parent, const char* name) {
    if (cache.get() < 0) {
        cache = openEntry(parent, name, name, true);
    }
    return cache.get();
}

// The lines of a file, read through a window of fixed size; a line longer than kMaxLineBytes is
// refused before more of it is read.
class LineReader {
public:
    enum class Result { Line, Cut, End };
    explicit LineReader(int fd) : fd_(fd) {}

    Result next(std::string& line) {
        line.clear();
        for (;;) {
            const char* from = buffer_ + begin_;
            const auto* newline = static_cast<const char*>(std::memchr(from, '\n', end_ - begin_));
            const std::size_t take = newline ? static_cast<std::size_t>(newline - from) : end_ - begin_;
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
            offset_ += n;
            begin_ = 0;
            end_ = static_cast<std::size_t>(n);
        }
    }

private:
    int fd_;
    off_t offset_ = 0;
    char buffer_[64 * 1024];
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

// One line of the session file, as read.
struct Record {
    enum class Kind { Start, Input, Answer, Frame, End, Stop };
    Kind kind = Kind::Frame;
    RecordingStart start;
    std::vector<Recording::StartFile> files;
    RecordedInput input;
    HttpTape::Answer answer;
    std::uint64_t bodySize = 0;
    std::string bodyHash;
    float dt = 0;
    std::int64_t clock = 0;
    std::string why;
};

Record startOf(const json& j) {
    Record r;
    r.kind = Record::Kind::Start;
    if (integer(j, "version", 0, 1 << 20) != kVersion) {
        throw Damaged{"written by another version of the program (version " +
                      std::to_string(j["version"].get<std::int64_t>()) + ")"};
    }
    const json& seed = field(j, "seed");
    if (!seed.is_number_unsigned() && !(seed.is_number_integer() && seed.get<std::int64_t>() >= 0)) {
        throw Damaged{"'seed' is not a whole number from 0"};
    }
    r.start.seed = seed.get<std::uint64_t>();
    r.start.epoch = integer(j, "epoch", 0, Headless::kMaxEpoch);
    const json& screen = field(j, "screen");
    if (!screen.is_array() || screen.size() != 2) {
        throw Damaged{"'screen' is not [width, height]"};
    }
    const json size{{"w", screen[0]}, {"h", screen[1]}};
    r.start.width = static_cast<int>(integer(size, "w", 1, kMaxScreenSide));
    r.start.height = static_cast<int>(integer(size, "h", 1, kMaxScreenSide));
    r.start.infoUrl = text(j, "info_url");
    const json& files = field(j, "files");
    if (!files.is_array()) {
        throw Damaged{"'files' is not a list"};
    }
    for (const json& f : files) {
        if (!f.is_object()) {
            throw Damaged{"a start file is not described by an object"};
        }
        Recording::StartFile file{text(f, "name"),
                                  static_cast<std::uint64_t>(integer(f, "size", 0, kMaxFileBytes)),
                                  text(f, "hash")};
        if (!plainName(file.name)) {
            throw Damaged{"the start file name '" + file.name + "' is not a plain file name"};
        }
        r.files.push_back(std::move(file));
    }
    return r;
}

// The session file read record by record, each checked against those before it: the start first,
// the frames in order, nothing after the end. What a frame holds is handed on as it is read, and
// nothing of it is kept.
class SessionReader {
public:
    explicit SessionReader(int fd) : lines_(fd) {}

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
            r = startOf(j);
            sawStart_ = true;
            return true;
        }
        const std::uint64_t expected = frames_ + 1;
        const auto f = static_cast<std::uint64_t>(integer(j, "f", 1, Headless::kMaxFrames * 100));
        if (f != expected) {
            throw Damaged{"frame " + std::to_string(f) + " where frame " + std::to_string(expected) +
                          " comes next"};
        }
        r.files.clear();
        if (k == "frame") {
            r.kind = Record::Kind::Frame;
            r.dt = static_cast<float>(real(j, "dt", 0, 1));
            r.clock = integer(j, "clock", 0, Headless::kMaxEpoch);
            ++frames_;
            pending_ = false;
        } else if (k == "answer") {
            r.kind = Record::Kind::Answer;
            HttpTape::Answer& a = r.answer;
            a.request = static_cast<std::uint64_t>(integer(j, "request", 1, INT64_MAX));
            a.url = text(j, "url");
            a.response = HttpResponse{};
            a.response.succeeded = flag(j, "ok");
            a.response.status = static_cast<long>(integer(j, "status", 0, 999));
            a.response.error = text(j, "error");
            if (text(j, "body") != answerPath(a.request)) {
                throw Damaged{"the answer's body is not " + answerPath(a.request)};
            }
            r.bodySize = static_cast<std::uint64_t>(integer(j, "size", 0, kMaxFileBytes));
            r.bodyHash = text(j, "hash");
            pending_ = true;
        } else if (k == "end" || k == "stop") {
            r.kind = k == "end" ? Record::Kind::End : Record::Kind::Stop;
            r.why = k == "stop" ? text(j, "why") : std::string();
            sawEnd_ = true;
        } else if (const std::optional<Kind> kind = inputKind(k)) {
            r.kind = Record::Kind::Input;
            r.input = inputOf(j, *kind);
            pending_ = true;
        } else {
            throw Damaged{"unknown record '" + k + "'"};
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
std::string atLine(const fs::path& session, std::uint64_t line, const std::string& why) {
    return session.string() + " line " + std::to_string(line) + ": " + why;
}

std::string answerName(std::uint64_t request) {
    return std::to_string(request) + ".body";
}

} // namespace

std::string recordingDigest(const std::string& bytes) {
    Digest digest;
    digest.add(bytes.data(), bytes.size());
    return digest.hex();
}

void RecordedInput::apply(Application* app) const {
    Director* director = Director::getInstance();
    EventDispatcher* events = director->getEventDispatcher();
    switch (kind) {
    case Kind::Touch:
        events->queueTouch(phase, touchId, location);
        break;
    case Kind::KeyPressed:
        events->queueKeyPressed(keyCode);
        break;
    case Kind::KeyReleased:
        events->queueKeyReleased(keyCode);
        break;
    case Kind::Acceleration:
        events->queueAcceleration(reading);
        break;
    case Kind::CancelTouches:
        events->cancelAllTouches();
        break;
    case Kind::Background:
        if (app) {
            app->enterBackground();
        }
        break;
    case Kind::Foreground:
        if (app) {
            app->enterForeground();
        }
        break;
    case Kind::Resize:
        if (View* view = director->getView()) {
            view->setFrameSize({static_cast<float>(width), static_cast<float>(height)});
        }
        if (app) {
            app->applicationScreenSizeChanged(width, height);
        }
        break;
    }
}

// --- writing ---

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
    fs::create_directories(root / "start", ec);
    fs::create_directories(root / "answers", ec);
    if (ec) {
        error = "cannot make the folder '" + dir + "': " + ec.message();
        return false;
    }
    // The start state: every regular file of the data directory as it is before the game reads it.
    json files = json::array();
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
            if (!FileUtils::writeFileAtomically((root / "start" / name).string(), bytes)) {
                error = "cannot copy '" + name + "' into the recording";
                return false;
            }
            files.push_back({{"name", name}, {"size", bytes.size()}, {"hash", recordingDigest(bytes)}});
        }
    }
    const std::string session = (root / kSessionFile).string();
    fd_ = ::open(session.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        error = "cannot write '" + session + "': " + std::strerror(errno);
        return false;
    }
    dir_ = dir;
    line(json{{"k", "start"},
              {"version", kVersion},
              {"seed", start.seed},
              {"epoch", start.epoch},
              {"screen", {start.width, start.height}},
              {"info_url", start.infoUrl},
              {"files", files}}
             .dump());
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
        pending_ = json{{"k", "stop"}, {"f", frames + 1}, {"why", why}}.dump() + "\n";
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
    json j{{"k", kindName(in.kind)}, {"f", nextFrame()}, {"clock", in.clock}};
    switch (in.kind) {
    case Kind::Touch:
        j["phase"] = phaseName(in.phase);
        j["id"] = in.touchId;
        j["x"] = in.location.x;
        j["y"] = in.location.y;
        break;
    case Kind::KeyPressed:
    case Kind::KeyReleased:
        j["code"] = in.keyCode;
        break;
    case Kind::Acceleration:
        j["x"] = in.reading.x;
        j["y"] = in.reading.y;
        j["z"] = in.reading.z;
        j["t"] = in.reading.timestamp;
        break;
    case Kind::Resize:
        j["w"] = in.width;
        j["h"] = in.height;
        break;
    case Kind::CancelTouches:
    case Kind::Background:
    case Kind::Foreground:
        break;
    }
    line(j.dump());
}

void RecordingWriter::answer(const HttpTape::Answer& a) {
    if (fd_ < 0 || stopped_) {
        return;
    }
    // The body first: a line never names a file that is not there yet. Without its body the answer
    // cannot be replayed, nor can what follows it.
    const std::string body = answerPath(a.request);
    if (a.response.body.size() > kMaxFileBytes) {
        stop("the answer to request " + std::to_string(a.request) + " is larger than a recording keeps");
        return;
    }
    if (!FileUtils::writeFileAtomically((fs::path(dir_) / body).string(), a.response.body)) {
        stop("cannot keep the body of the answer to request " + std::to_string(a.request));
        return;
    }
    line(json{{"k", "answer"},
              {"f", nextFrame()},
              {"request", a.request},
              {"url", a.url},
              {"ok", a.response.succeeded},
              {"status", a.response.status},
              {"error", a.response.error},
              {"body", body},
              {"size", a.response.body.size()},
              {"hash", recordingDigest(a.response.body)}}
             .dump(-1, ' ', false, json::error_handler_t::replace));
}

void RecordingWriter::frame(float dt, std::int64_t clock) {
    if (fd_ < 0 || stopped_) {
        return;
    }
    line(json{{"k", "frame"}, {"f", nextFrame()}, {"dt", dt}, {"clock", clock}}.dump());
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
        line(json{{"k", "end"}, {"f", nextFrame()}}.dump());
        const int written = writePending();
        if (written != 0) {
            stop(std::strerror(written));
        }
    }
    ::close(fd_);
    fd_ = -1;
}

// --- reading ---

// The folder and the session file as they were checked; the later passes read these, not
// whatever the names stand for by then.
struct Recording::Files {
    Fd folder;
    Fd session;
};

std::optional<Recording> Recording::load(const std::string& dir, std::string& error) {
    const fs::path sessionPath = fs::path(dir) / kSessionFile;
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
    error = refusedEntry(files->folder.get(), kSessionFile, files->session.get(), openError,
                         sessionPath.string(), false);
    if (!error.empty()) {
        return std::nullopt;
    }
    Recording rec;
    rec.dir = dir;
    Fd startFolder, answerFolder;
    SessionReader reader(files->session.get());
    Record r;
    try {
        // Everything is checked here, so that a damaged recording is refused before anything of it
        // plays; what is read goes, line by line, and the bodies are only looked at.
        while (reader.next(r)) {
            switch (r.kind) {
            case Record::Kind::Start:
                for (const StartFile& f : r.files) {
                    const int start = subfolder(startFolder, files->folder.get(), "start");
                    checkFile(openEntry(start, f.name, f.name, false), f.name, f.size, f.hash);
                }
                rec.start = r.start;
                rec.startFiles = std::move(r.files);
                break;
            case Record::Kind::Answer: {
                const int answers = subfolder(answerFolder, files->folder.get(), "answers");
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
            case Record::Kind::Frame:
                break;
            }
        }
    } catch (const Damaged& d) {
        error = atLine(sessionPath, reader.line(), d.why);
        return std::nullopt;
    } catch (const json::exception& e) {
        error = atLine(sessionPath, reader.line(), e.what());
        return std::nullopt;
    }
    if (!reader.sawStart()) {
        error = sessionPath.string() + ": the start of the session is missing (an empty or cut-off recording)";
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
        const int start = subfolder(startFolder, files_->folder.get(), "start");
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

template <typename Each> bool Recording::readAgain(Each&& each, std::string& error) const {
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
                const int answers = subfolder(answerFolder, files_->folder.get(), "answers");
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
        error = atLine(fs::path(dir) / kSessionFile, reader.line(), d.why);
        return false;
    } catch (const json::exception& e) {
        error = atLine(fs::path(dir) / kSessionFile, reader.line(), e.what());
        return false;
    }
    if (reader.frames() < frameCount) {
        error = (fs::path(dir) / kSessionFile).string() + " ends before frame " +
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

std::uint64_t Recording::play(std::optional<std::uint64_t> until) const {
    const std::uint64_t last = until ? std::min<std::uint64_t>(*until, frameCount) : frameCount;
    Application* app = Application::getInstance();
    Director* director = Director::getInstance();
    std::uint64_t played = 0;
    std::string error;
    // The inputs and answers of a frame go to the game as their lines are read, in the order they
    // came in; the frame runs when its own line is read.
    const bool whole = readAgain(
        [&](Record& r) {
            // A stop asked for by a signal ends the replay after the frame that is running, as it
            // ends a script's wait.
            if (director->isEnded() || StopSignals::received() != 0) {
                return false;
            }
            switch (r.kind) {
            case Record::Kind::Input:
                Clock::set(r.input.clock);
                r.input.apply(app);
                break;
            case Record::Kind::Answer:
                if (!HttpTape::serve(r.answer)) {
                    Log::write(
                        "replay: frame %llu answers request %llu (%s), which the game has not sent, or sent "
                        "elsewhere",
                        static_cast<unsigned long long>(played + 1),
                        static_cast<unsigned long long>(r.answer.request), r.answer.url.c_str());
                }
                break;
            case Record::Kind::Frame:
                Clock::set(r.clock);
                Headless::frame(r.dt);
                ++played;
                break;
            default:
                break;
            }
            return played < last;
        },
        error);
    if (!whole) {
        Log::write(
            "replay: %s; the recording changed since it was checked, and the replay stops after frame %llu",
            error.c_str(), static_cast<unsigned long long>(played));
    }
    if (ended && played == frameCount) {
        director->end();
    }
    return played;
}

std::optional<std::string> Recording::endState(std::string& why) const {
    why.clear();
    if (!files_) {
        return std::nullopt;
    }
    const Fd file(::openat(files_->folder.get(), "end.json", openFlags(false)));
    const int openError = errno;
    if (file.get() < 0 && openError == ENOENT) {
        return std::nullopt;
    }
    why = refusedEntry(files_->folder.get(), "end.json", file.get(), openError, "end.json", false);
    if (!why.empty()) {
        return std::nullopt;
    }
    const std::uint64_t size = sizeOf(file.get());
    if (size > kMaxEndStateBytes) {
        why = "end.json is larger than a state dump (" + std::to_string(size) + " bytes)";
        return std::nullopt;
    }
    std::string bytes;
    try {
        readPieces(file.get(), size, "end.json",
                   [&](const char* piece, std::size_t n) { bytes.append(piece, n); });
    } catch (const Damaged& d) {
        why = d.why;
        return std::nullopt;
    }
    return bytes;
}

} // namespace stage
