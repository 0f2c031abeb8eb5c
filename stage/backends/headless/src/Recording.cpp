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

std::optional<std::string> readWhole(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::nullopt;
    }
    return bytes;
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
            return shown + " is a symbolic link; the files of a recording are regular files inside its folder";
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
Fd openEntry(int dir, const std::string& name, const std::string& shown, bool folder) {
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (folder ? O_DIRECTORY : 0);
    Fd fd(::openat(dir, name.c_str(), flags));
    const std::string why = refusedEntry(dir, name, fd.get(), errno, shown, folder);
    if (!why.empty()) {
        throw Damaged{why};
    }
    return fd;
}

std::uint64_t sizeOf(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// Reads the file `fd` whole when it has the recorded size and digest; its size is looked at before
// anything of it is read, so that a file far larger than its record costs nothing.
std::string checkedFile(const Fd& fd, const std::string& shown, std::uint64_t size, const std::string& hash) {
    const std::uint64_t actual = sizeOf(fd.get());
    if (actual != size) {
        throw Damaged{shown + " does not match its record (damaged or exchanged: " + std::to_string(actual) +
                      " bytes where " + std::to_string(size) + " were recorded)"};
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::pread(fd.get(), bytes.data() + at, bytes.size() - at, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw Damaged{"cannot read " + shown + (n < 0 ? std::string(": ") + std::strerror(errno) : "")};
        }
        at += static_cast<std::size_t>(n);
    }
    if (recordingDigest(bytes) != hash) {
        throw Damaged{shown + " does not match its record (damaged or exchanged)"};
    }
    return bytes;
}

} // namespace

std::string recordingDigest(const std::string& bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ull;
    }
    char out[17];
    std::snprintf(out, sizeof out, "%016" PRIx64, h);
    return out;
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
    if (file_) {
        std::fclose(file_);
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
    if (!dataDir.empty() && fs::is_directory(dataDir, ec)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(dataDir, ec)) {
            const std::string name = entry.path().filename().string();
            if (!entry.is_regular_file(ec) || entry.is_symlink(ec) || !plainName(name)) {
                continue;
            }
            const std::optional<std::string> bytes = readWhole(entry.path());
            if (!bytes || bytes->size() > kMaxFileBytes) {
                Log::write("record: the data file '%s' cannot be read; the recording starts without it", name.c_str());
                continue;
            }
            if (!FileUtils::writeFileAtomically((root / "start" / name).string(), *bytes)) {
                error = "cannot copy '" + name + "' into the recording";
                return false;
            }
            files.push_back({{"name", name}, {"size", bytes->size()}, {"hash", recordingDigest(*bytes)}});
        }
    }
    file_ = std::fopen((root / kSessionFile).c_str(), "wx");
    if (!file_) {
        error = "cannot write '" + (root / kSessionFile).string() + "': " + std::strerror(errno);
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
    std::fflush(file_);
    return !failed_;
}

void RecordingWriter::line(const std::string& text) {
    if (!file_ || failed_) {
        return;
    }
    if (std::fputs(text.c_str(), file_) < 0 || std::fputc('\n', file_) == EOF) {
        // A full disk ends the recording, never the game.
        failed_ = true;
        Log::write("record: cannot write the recording any more (%s); the session goes on unrecorded",
                   std::strerror(errno));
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
    if (!file_) {
        return;
    }
    // The body first: a line never names a file that is not there yet.
    const std::string body = answerPath(a.request);
    if (!FileUtils::writeFileAtomically((fs::path(dir_) / body).string(), a.response.body)) {
        Log::write("record: cannot keep the answer to %s", a.url.c_str());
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
    line(json{{"k", "frame"}, {"f", nextFrame()}, {"dt", dt}, {"clock", clock}}.dump());
    ++frames_;
    if (file_) {
        std::fflush(file_);
    }
}

void RecordingWriter::end() {
    line(json{{"k", "end"}, {"f", nextFrame()}}.dump());
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

// --- reading ---

std::optional<Recording> Recording::load(const std::string& dir, std::string& error) {
    const fs::path root(dir);
    const fs::path sessionPath = root / kSessionFile;
    const std::optional<std::string> session = readWhole(sessionPath);
    if (!session) {
        std::error_code ec;
        error = fs::is_directory(root, ec) ? "'" + dir + "' holds no " + kSessionFile + ": not a recording"
                                           : "no recording at '" + dir + "'";
        return std::nullopt;
    }
    Recording rec;
    rec.dir = dir;
    // The folder as named; inside it, nothing is followed through a link.
    const Fd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Fd startFolder, answerFolder;
    Frame current;
    bool sawStart = false;
    bool sawEnd = false;
    std::size_t at = 0;
    std::uint64_t lineNumber = 0;
    try {
        while (at < session->size()) {
            ++lineNumber;
            const std::size_t newline = session->find('\n', at);
            if (newline == std::string::npos) {
                // The last write of a killed session: what it began is dropped.
                rec.cut = true;
                break;
            }
            const std::string raw = session->substr(at, newline - at);
            at = newline + 1;
            if (sawEnd) {
                throw Damaged{"a record follows the end of the session"};
            }
            const json j = json::parse(raw, nullptr, false);
            if (j.is_discarded() || !j.is_object()) {
                throw Damaged{"not a JSON object"};
            }
            const std::string k = text(j, "k");
            if (!sawStart) {
                if (k != "start") {
                    throw Damaged{"the first line is not the start of a session"};
                }
                if (integer(j, "version", 0, 1 << 20) != kVersion) {
                    throw Damaged{"written by another version of the program (version " +
                                  std::to_string(j["version"].get<std::int64_t>()) + ")"};
                }
                const json& seed = field(j, "seed");
                if (!seed.is_number_unsigned() && !(seed.is_number_integer() && seed.get<std::int64_t>() >= 0)) {
                    throw Damaged{"'seed' is not a whole number from 0"};
                }
                rec.start.seed = seed.get<std::uint64_t>();
                rec.start.epoch = integer(j, "epoch", 0, Headless::kMaxEpoch);
                const json& screen = field(j, "screen");
                if (!screen.is_array() || screen.size() != 2) {
                    throw Damaged{"'screen' is not [width, height]"};
                }
                const json size{{"w", screen[0]}, {"h", screen[1]}};
                rec.start.width = static_cast<int>(integer(size, "w", 1, kMaxScreenSide));
                rec.start.height = static_cast<int>(integer(size, "h", 1, kMaxScreenSide));
                rec.start.infoUrl = text(j, "info_url");
                const json& files = field(j, "files");
                if (!files.is_array()) {
                    throw Damaged{"'files' is not a list"};
                }
                for (const json& f : files) {
                    if (!f.is_object()) {
                        throw Damaged{"a start file is not described by an object"};
                    }
                    StartFile file{text(f, "name"),
                                   static_cast<std::uint64_t>(integer(f, "size", 0, kMaxFileBytes)),
                                   text(f, "hash")};
                    if (!plainName(file.name)) {
                        throw Damaged{"the start file name '" + file.name + "' is not a plain file name"};
                    }
                    if (startFolder.get() < 0) {
                        startFolder = openEntry(folder.get(), "start", "start", true);
                    }
                    checkedFile(openEntry(startFolder.get(), file.name, file.name, false), file.name, file.size,
                                file.hash);
                    rec.startFiles.push_back(std::move(file));
                }
                sawStart = true;
                continue;
            }
            const std::uint64_t expected = rec.frames.size() + 1;
            const auto f = static_cast<std::uint64_t>(integer(j, "f", 1, Headless::kMaxFrames * 100));
            if (f != expected) {
                throw Damaged{"frame " + std::to_string(f) + " where frame " + std::to_string(expected) +
                              " comes next"};
            }
            if (k == "frame") {
                current.dt = static_cast<float>(real(j, "dt", 0, 1));
                current.clock = integer(j, "clock", 0, Headless::kMaxEpoch);
                rec.frames.push_back(std::move(current));
                current = Frame{};
            } else if (k == "answer") {
                HttpTape::Answer a;
                a.request = static_cast<std::uint64_t>(integer(j, "request", 1, INT64_MAX));
                a.url = text(j, "url");
                a.response.succeeded = flag(j, "ok");
                a.response.status = static_cast<long>(integer(j, "status", 0, 999));
                a.response.error = text(j, "error");
                const std::string body = text(j, "body");
                if (body != answerPath(a.request)) {
                    throw Damaged{"the answer's body is not " + answerPath(a.request)};
                }
                if (answerFolder.get() < 0) {
                    answerFolder = openEntry(folder.get(), "answers", "answers", true);
                }
                const std::string name = std::to_string(a.request) + ".body";
                a.response.body =
                    checkedFile(openEntry(answerFolder.get(), name, body, false), body,
                                static_cast<std::uint64_t>(integer(j, "size", 0, kMaxFileBytes)), text(j, "hash"));
                current.answers.push_back(std::move(a));
            } else if (k == "end") {
                sawEnd = true;
                rec.ended = true;
            } else if (const std::optional<Kind> kind = inputKind(k)) {
                current.inputs.push_back(inputOf(j, *kind));
            } else {
                throw Damaged{"unknown record '" + k + "'"};
            }
        }
    } catch (const Damaged& d) {
        error = sessionPath.string() + " line " + std::to_string(lineNumber) + ": " + d.why;
        return std::nullopt;
    } catch (const json::exception& e) {
        error = sessionPath.string() + " line " + std::to_string(lineNumber) + ": " + e.what();
        return std::nullopt;
    }
    if (!sawStart) {
        error = sessionPath.string() + ": the start of the session is missing (an empty or cut-off recording)";
        return std::nullopt;
    }
    if (!current.inputs.empty() || !current.answers.empty()) {
        // What arrived in the frame that never finished: the frame it belongs to was not recorded.
        rec.cut = true;
    }
    return rec;
}

bool Recording::restoreStart(const std::string& dataDir, std::string& error) const {
    if (startFiles.empty()) {
        return true;
    }
    try {
        const Fd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const Fd start = openEntry(folder.get(), "start", "start", true);
        for (const StartFile& f : startFiles) {
            // Read again as it is now, and checked again: what was checked may have been exchanged since.
            const std::string bytes = checkedFile(openEntry(start.get(), f.name, f.name, false), f.name, f.size, f.hash);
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

std::uint64_t Recording::play(std::optional<std::uint64_t> until) const {
    const std::uint64_t last = until ? std::min<std::uint64_t>(*until, frames.size()) : frames.size();
    Application* app = Application::getInstance();
    Director* director = Director::getInstance();
    std::uint64_t played = 0;
    for (; played < last && !director->isEnded(); ++played) {
        const Frame& frame = frames[played];
        for (const RecordedInput& in : frame.inputs) {
            Clock::set(in.clock);
            in.apply(app);
        }
        for (const HttpTape::Answer& a : frame.answers) {
            if (!HttpTape::serve(a)) {
                Log::write("replay: frame %llu answers request %llu (%s), which the game has not sent, or sent elsewhere",
                           static_cast<unsigned long long>(played + 1), static_cast<unsigned long long>(a.request),
                           a.url.c_str());
            }
        }
        Clock::set(frame.clock);
        Headless::frame(frame.dt);
    }
    if (ended && played == frames.size()) {
        director->end();
    }
    return played;
}

} // namespace stage
