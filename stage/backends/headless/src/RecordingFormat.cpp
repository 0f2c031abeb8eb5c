// The recording's format: each kind of line of the session file, written and read in one place
// (see RecordingFormat.h). It may call the JSON library and nothing that touches a file.
#include "RecordingFormat.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <optional>

#include "stage/headless/Headless.h"

namespace stage {

namespace recording {

namespace {

using Phase = EventDispatcher::TouchPhase;
using Kind = RecordedInput::Kind;

// Touch points far outside any screen are not something a window hands over.
constexpr double kMaxCoordinate = 1e6;

// The phase as the session file spells it; inputOf compares against the same four words, so a word
// changed here must be changed there too.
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
    // Reached only by a value outside the four phases, since each case above returns.
    return "began";
}

// The only table of input names: inputLine writes from it and inputKind searches it, so the two
// directions agree.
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
    case Kind::Insets:
        return "insets";
    }
    return "touch";
}

// Finds the kind by comparing `name` with kindName of each listed kind. A kind added to kindName
// but not to this list would be written, then refused by laterRecord as an unknown record. Gives
// nullopt for a name that is no input, which leaves the error to the caller.
std::optional<Kind> inputKind(const std::string& name) {
    for (Kind k : {Kind::Touch, Kind::KeyPressed, Kind::KeyReleased, Kind::Acceleration, Kind::CancelTouches,
                   Kind::Background, Kind::Foreground, Kind::Resize, Kind::Insets}) {
        if (name == kindName(k)) {
            return k;
        }
    }
    return std::nullopt;
}

// Reads a number between `lo` and `hi`, both included. Whole numbers pass as well, so an x written
// as 12 is as good as 12.5.
double real(const json& j, const char* name, double lo, double hi) {
    const json& v = field(j, name);
    if (!v.is_number()) {
        throw Damaged{std::string("'") + name + "' is not a number"};
    }
    const double d = v.get<double>();
    // A NaN is neither below `lo` nor above `hi`, so the range alone would let it through; the
    // finiteness test stops it.
    if (!std::isfinite(d) || d < lo || d > hi) {
        throw Damaged{std::string("'") + name + "' is out of range"};
    }
    return d;
}

// Takes only a JSON true or false; 0, 1 and "true" are refused.
bool flag(const json& j, const char* name) {
    const json& v = field(j, name);
    if (!v.is_boolean()) {
        throw Damaged{std::string("'") + name + "' is not true or false"};
    }
    return v.get<bool>();
}

// Fills only the members that belong to `kind` and leaves the rest at their defaults. The keys
// read here are those inputLine writes for the same kind.
RecordedInput inputOf(const json& j, Kind kind) {
    RecordedInput in;
    in.kind = kind;
    // Read before the switch because each input carries its clock, which the player sets before
    // applying the input.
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
        // The upper limit, 1 << 30 or 1073741824, keeps the value within a 32-bit int, so the cast
        // loses nothing.
        in.keyCode = static_cast<int>(integer(j, "code", 0, 1 << 30));
        break;
    case Kind::Acceleration:
        in.reading = {real(j, "x", -1e3, 1e3), real(j, "y", -1e3, 1e3), real(j, "z", -1e3, 1e3),
                      real(j, "t", -1e12, 1e12)};
        break;
    case Kind::Resize:
        // A side of 0 is refused: a resize has at least one pixel each way.
        in.width = static_cast<int>(integer(j, "w", 1, kMaxScreenSide));
        in.height = static_cast<int>(integer(j, "h", 1, kMaxScreenSide));
        break;
    case Kind::Insets:
        // No edge reaches further in than the screen is wide or high.
        in.insets = {static_cast<float>(real(j, "top", 0, kMaxScreenSide)),
                     static_cast<float>(real(j, "left", 0, kMaxScreenSide)),
                     static_cast<float>(real(j, "bottom", 0, kMaxScreenSide)),
                     static_cast<float>(real(j, "right", 0, kMaxScreenSide))};
        break;
    // These three carry nothing beyond their clock.
    case Kind::CancelTouches:
    case Kind::Background:
    case Kind::Foreground:
        break;
    }
    return in;
}

} // namespace

// Returns a reference into `j`, so `j` must outlive its use. The library's find gives end() for a
// value that is not an object, so such a `j` is also reported as a missing field.
const json& field(const json& j, const char* name) {
    auto it = j.find(name);
    if (it == j.end()) {
        throw Damaged{std::string("'") + name + "' is missing"};
    }
    return *it;
}

// Reads a whole number between `lo` and `hi`, both included. `hi` must not be negative, because it
// is cast to unsigned for the first comparison.
std::int64_t integer(const json& j, const char* name, std::int64_t lo, std::int64_t hi) {
    const json& v = field(j, name);
    // The test is on how the number is held, not on its value: 3 passes, while 3.0 is parsed as a
    // floating-point number and refused.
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

std::string text(const json& j, const char* name) {
    const json& v = field(j, name);
    if (!v.is_string()) {
        throw Damaged{std::string("'") + name + "' is not a text"};
    }
    return v.get<std::string>();
}

// Refuses the empty name, the two folder names, either kind of slash and an embedded NUL, at which
// a C file call would cut the name short. "a..b" passes, "../a" does not.
bool plainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

std::string answerName(std::uint64_t request) {
    return std::to_string(request) + ".body";
}

// Request 7 gives "answers/7.body". answerLine writes this path and laterRecord demands exactly
// it, so a change here makes existing recordings unreadable.
std::string answerPath(std::uint64_t request) {
    return std::string(kAnswerFolder) + "/" + answerName(request);
}

// Sixteen lower-case digits, padded with zeros, and the closing NUL fill the 17 bytes: 0xab
// becomes "00000000000000ab". Digests are compared as text, so the width and the case must stay
// fixed.
std::string Digest::hex() const {
    char out[17];
    std::snprintf(out, sizeof out, "%016" PRIx64, h_);
    return out;
}

// --- the lines as written ---

std::string startLine(const RecordingStart& start, const std::vector<Recording::StartFile>& files) {
    json list = json::array();
    for (const Recording::StartFile& f : files) {
        list.push_back({{"name", f.name}, {"size", f.size}, {"hash", f.hash}});
    }
    // The two numbers under "screen" become an array, since the library makes an object only from
    // pairs that begin with a text; startRecord expects that array.
    return json{{"k", "start"},
                {"version", kVersion},
                {"seed", start.seed},
                {"epoch", start.epoch},
                {"screen", {start.width, start.height}},
                {"info_url", start.infoUrl},
                {"files", list}}
        .dump();
}

// The input's own name goes under "k", with no common word for inputs; laterRecord tells an input
// by finding that name through inputKind.
std::string inputLine(const RecordedInput& in, std::uint64_t frame) {
    json j{{"k", kindName(in.kind)}, {"f", frame}, {"clock", in.clock}};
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
    case Kind::Insets:
        j["top"] = in.insets.top;
        j["left"] = in.insets.left;
        j["bottom"] = in.insets.bottom;
        j["right"] = in.insets.right;
        break;
    case Kind::CancelTouches:
    case Kind::Background:
    case Kind::Foreground:
        break;
    }
    // Holds only numbers and fixed names, so the strict dump has no invalid UTF-8 to throw on.
    return j.dump();
}

// The body itself stays out of the line, which gives only its path, size and digest. The url and
// error may hold bytes that are not UTF-8; the replace handler writes a substitute character for
// them where the default would throw.
std::string answerLine(const HttpTape::Answer& a, std::uint64_t frame) {
    return json{{"k", "answer"},
                {"f", frame},
                {"request", a.request},
                {"url", a.url},
                {"ok", a.response.succeeded},
                {"status", a.response.status},
                {"error", a.response.error},
                {"body", answerPath(a.request)},
                {"size", a.response.body.size()},
                {"hash", recordingDigest(a.response.body)}}
        .dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string pendingLine(const std::string& group, std::uint64_t frame) {
    return json{{"k", "pending"}, {"f", frame}, {"group", group}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Works on a copy of `check`, which must be an object (or null), and adds the line's own two keys.
// laterRecord picks only the three parts of checkOf back out, so these keys do not disturb the
// comparison in a replay.
std::string checkLine(const json& check, std::uint64_t frame) {
    json j = check;
    j["k"] = "check";
    j["f"] = frame;
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Reduces a state dump to what a check compares. The player calls this on its own dump and
// compares the result with the recorded one, so a change here makes older checks differ.
json checkOf(const json& dump) {
    json digests = json::object();
    for (const char* part : Recording::kComparedParts) {
        // The data is kept whole below, which lets the player name the keys that differ; each
        // other part is only a digest, so a difference there is told by the part's name alone.
        if (std::string(part) != "data") {
            // A part the dump lacks is digested as the text "null", so lacking it on both sides
            // counts as equal.
            digests[part] = recordingDigest(dump.value(part, json()).dump(-1, ' ', false, json::error_handler_t::replace));
        }
    }
    const json scene = dump.value("scene", json::object());
    // Looking up "layer" in something other than an object would throw, so a scene of another type
    // is recorded as null.
    return json{{"data", dump.value("data", json())},
                {"scene", scene.is_object() ? scene.value("layer", json()) : json()},
                {"digests", digests}};
}

std::string frameLine(std::uint64_t frame, float dt, std::int64_t clock) {
    // The float is widened to a double without loss and written with enough digits to read back
    // the same, so the replay runs with the very dt recorded: 0.1f is written as
    // 0.10000000149011612.
    return json{{"k", "frame"}, {"f", frame}, {"dt", dt}, {"clock", clock}}.dump();
}

std::string endLine(std::uint64_t frame) {
    return json{{"k", "end"}, {"f", frame}}.dump();
}

std::string stopLine(std::uint64_t frame, const std::string& why) {
    return json{{"k", "stop"}, {"f", frame}, {"why", why}}.dump();
}

// --- the lines as read ---

Record startRecord(const json& j) {
    Record r;
    r.kind = Record::Kind::Start;
    // Checked before the other fields, so a recording with another layout is reported by its
    // version and not by some missing field.
    if (integer(j, "version", 0, 1 << 20) != kVersion) {
        throw Damaged{"written by another version of the program (version " +
                      std::to_string(j["version"].get<std::int64_t>()) + ")"};
    }
    const json& seed = field(j, "seed");
    // Not read through integer(), whose signed range would refuse the upper half of the seeds:
    // 18446744073709551615 is accepted here, -1 and 1.5 are not.
    if (!seed.is_number_unsigned() && !(seed.is_number_integer() && seed.get<std::int64_t>() >= 0)) {
        throw Damaged{"'seed' is not a whole number from 0"};
    }
    r.start.seed = seed.get<std::uint64_t>();
    r.start.epoch = integer(j, "epoch", 0, Headless::kMaxEpoch);
    const json& screen = field(j, "screen");
    if (!screen.is_array() || screen.size() != 2) {
        throw Damaged{"'screen' is not [width, height]"};
    }
    // The pair is given names so that integer() can check each side and name the wrong one: [0,
    // 600] is refused with 'w' is out of range.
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
        // Checked before the file joins the list, so a returned record holds only names that stay
        // inside the start folder.
        if (!plainName(file.name)) {
            throw Damaged{"the start file name '" + file.name + "' is not a plain file name"};
        }
        r.files.push_back(std::move(file));
    }
    return r;
}

// Tries the fixed words first and the input names last. Only the members of the matching kind are
// set; the others keep their defaults.
Record laterRecord(const std::string& k, const json& j) {
    Record r;
    if (k == "frame") {
        r.kind = Record::Kind::Frame;
        r.dt = static_cast<float>(real(j, "dt", 0, 1));
        r.clock = integer(j, "clock", 0, Headless::kMaxEpoch);
    } else if (k == "answer") {
        r.kind = Record::Kind::Answer;
        HttpTape::Answer& a = r.answer;
        a.request = static_cast<std::uint64_t>(integer(j, "request", 1, INT64_MAX));
        a.url = text(j, "url");
        a.response = HttpResponse{};
        a.response.succeeded = flag(j, "ok");
        a.response.status = static_cast<long>(integer(j, "status", 0, 999));
        a.response.error = text(j, "error");
        // The path follows from the request number, so it is compared and never used as given: a
        // line cannot point to a file elsewhere. Only the size and digest are kept here; the
        // body's bytes are not loaded.
        if (text(j, "body") != answerPath(a.request)) {
            throw Damaged{"the answer's body is not " + answerPath(a.request)};
        }
        r.bodySize = static_cast<std::uint64_t>(integer(j, "size", 0, kMaxFileBytes));
        r.bodyHash = text(j, "hash");
    } else if (k == "check") {
        r.kind = Record::Kind::Check;
        // "data" and "scene" must be present but may be null, as checkOf writes them when the dump
        // has none. Rebuilding the object drops "k" and "f", so it can equal a fresh checkOf
        // result.
        r.check = json{{"data", field(j, "data")}, {"scene", field(j, "scene")}, {"digests", field(j, "digests")}};
        // The player walks the digests by part name, which needs an object.
        if (!r.check["digests"].is_object()) {
            throw Damaged{"'digests' is not an object"};
        }
    } else if (k == "pending") {
        r.kind = Record::Kind::Pending;
        r.group = text(j, "group");
    } else if (k == "end" || k == "stop") {
        r.kind = k == "end" ? Record::Kind::End : Record::Kind::Stop;
        // Only a stop has a reason, and must have one; an end leaves it empty.
        r.why = k == "stop" ? text(j, "why") : std::string();
    } else if (const std::optional<Kind> kind = inputKind(k)) {
        r.kind = Record::Kind::Input;
        r.input = inputOf(j, *kind);
    } else {
        throw Damaged{"unknown record '" + k + "'"};
    }
    return r;
}

} // namespace recording

// The digest of bytes already in memory. Digest works byte by byte, so a file added in pieces
// gives the same text as its whole content given here.
std::string recordingDigest(const std::string& bytes) {
    recording::Digest digest;
    digest.add(bytes.data(), bytes.size());
    return digest.hex();
}

} // namespace stage
