#pragma once
// The recording's format: what each line of the session file says, and the names and limits of
// its files. The writer makes its lines here and the reader reads them here, so the two cannot
// drift apart. Nothing here touches a file; it may call only the JSON library and the headless
// back end's limits.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "stage/headless/Recording.h"

namespace stage::recording {

using json = nlohmann::json;

constexpr int kVersion = 1;
constexpr const char* kSessionFile = "session.jsonl";
constexpr const char* kEndStateFile = "end.json";
constexpr const char* kStartFolder = "start";
constexpr const char* kAnswerFolder = "answers";
// A start file or answer body larger than this is not something the game wrote or received.
constexpr std::uint64_t kMaxFileBytes = 64ull * 1024 * 1024;
constexpr int kMaxScreenSide = 8192;
// A line of the session file longer than this is not one the writer wrote: the longest it writes
// is the start, with one short entry for each file of the data directory.
constexpr std::size_t kMaxLineBytes = 1024 * 1024;
// The window's end state is a state dump, a few hundred kilobytes at most.
constexpr std::uint64_t kMaxEndStateBytes = 16ull * 1024 * 1024;

// Why a line or file of a recording cannot be used; caught where the line number is known.
struct Damaged {
    std::string why;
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

// A start file's name: one plain name inside start/, never a way out of it.
bool plainName(const std::string& name);
// The body of the answer to `request`: its name in answers/, and its path in the recording.
std::string answerName(std::uint64_t request);
std::string answerPath(std::uint64_t request);

// The lines the writer writes (without their newline).
std::string startLine(const RecordingStart& start, const std::vector<Recording::StartFile>& files);
std::string inputLine(const RecordedInput& input, std::uint64_t frame);
std::string answerLine(const HttpTape::Answer& answer, std::uint64_t frame);
std::string frameLine(std::uint64_t frame, float dt, std::int64_t clock);
std::string endLine(std::uint64_t frame);
std::string stopLine(std::uint64_t frame, const std::string& why);

// The first line of a session, checked field by field. Throws Damaged.
Record startRecord(const json& j);
// Any later line of kind `k`, checked field by field (its frame number is the reader's to check).
// Throws Damaged.
Record laterRecord(const std::string& k, const json& j);

// Field readers that throw Damaged naming the field.
const json& field(const json& j, const char* name);
std::int64_t integer(const json& j, const char* name, std::int64_t lo, std::int64_t hi);
std::string text(const json& j, const char* name);

// The 64-bit FNV-1a digest, taken piece by piece.
class Digest {
public:
    void add(const char* bytes, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            h_ ^= static_cast<unsigned char>(bytes[i]);
            h_ *= 0x100000001b3ull;
        }
    }
    std::string hex() const;

private:
    std::uint64_t h_ = 0xcbf29ce484222325ull;
};

} // namespace stage::recording
