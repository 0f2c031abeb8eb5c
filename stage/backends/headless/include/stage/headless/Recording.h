#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "stage/headless/RecordingWriter.h"

namespace stage {

namespace recording {
struct Record;
}

/// A session recording, checked whole before anything of it is played, then played as it is read
/// again: neither pass keeps anything of a frame once it is past, so a replay needs no more memory
/// for a session of hours than for one of seconds. Its files are regular files inside its folder;
/// links are never followed.
struct Recording {
    struct StartFile {
        std::string name;
        std::uint64_t size = 0;
        std::string hash;
    };
    /// One frame as recorded, with the bodies of its answers.
    struct Frame {
        float dt = 0;
        std::int64_t clock = 0;
        std::vector<RecordedInput> inputs;
        std::vector<HttpTape::Answer> answers;
        /// Each time the game asked in this frame whether a group of resources was still on its
        /// way and heard that it was (a page fetches them after its first frame), that group.
        std::vector<std::string> pending;
    };

    /// The parts of a state dump a replay must reach as the session did: the progress, the info
    /// document, the scene tree, the services called, the book and whether the game ended.
    static constexpr const char* kComparedParts[] = {"data", "info", "tree", "calls", "book", "ended"};
    /// The parts of kComparedParts in which two dumps differ, named with commas; "" when none.
    static std::string partsThatDiffer(const nlohmann::json& session, const nlohmann::json& replay);

    /// The state dump as a recording keeps and compares it: the data directory, which is elsewhere
    /// in a replay than in the session (a page's storage, a fresh folder), named "data:" in it.
    static nlohmann::json comparableDump();
    /// Writes comparableDump() as the recording's end state into its folder `dir`. False, with a
    /// log line, when it cannot be written.
    static bool writeEndState(const std::string& dir);

    std::string dir;
    RecordingStart start;
    std::vector<StartFile> startFiles;
    /// The number of whole frames.
    std::uint64_t frameCount = 0;
    /// The window was closed at the end.
    bool ended = false;
    /// The last line was cut off (the session was killed mid-write); what follows the last whole
    /// frame was dropped.
    bool cut = false;
    /// Why the recording stopped before the session ended ("" when it did not): it could no longer
    /// be written. The session went on unrecorded after its last frame.
    std::string stopped;

    /// Reads the recording in `dir` and checks all of it: every line and every file it names.
    /// Nothing when it is not one or is damaged, with `error` naming what is wrong (the file and
    /// line, the field). For a folder unpacked from an archive, `membersFolder` is the folder its
    /// members are under in the archive (see RecordingArchive): what is said of its files then
    /// names the member, not the temporary folder it was unpacked into.
    static std::optional<Recording> load(const std::string& dir, std::string& error,
                                         const std::optional<std::string>& membersFolder = std::nullopt);
    /// Copies the start files into `dataDir`. False with `error` when one cannot be written.
    bool restoreStart(const std::string& dataDir, std::string& error) const;
    /// Reads the whole frames again, one at a time, and hands each to `each` until it returns
    /// false. False with `error` when the recording no longer reads as it did when it was loaded.
    bool eachFrame(const std::function<bool(const Frame&)>& each, std::string& error) const;
    /// Plays the frames up to `until` (all when unset, or when fewer were recorded) on a launched
    /// headless game whose HTTP tape replays: the inputs, answers and clock readings of each frame,
    /// then the frame with its recorded length. Returns the number of frames played.
    std::uint64_t play(std::optional<std::uint64_t> until) const;
    /// Makes the platform's answers about resources on their way the recording's from now until
    /// play() ends. Called before the game launches, since a page asks while it starts (what it
    /// heard then is noted with the first frame); play() does it itself when it was not.
    void answerResourcesFromTheStart() const;
    /// What changed of the session file since it was loaded ("" when nothing did). A replay plays
    /// the session as it was checked, from a private copy taken then, and tells such a change.
    std::string changedSinceLoaded() const;
    /// The bytes of `end.json`, the window's state when it closed. Nothing when the recording holds
    /// none, or (with `why` saying so) one that cannot be used.
    std::optional<std::string> endState(std::string& why) const;

private:
    struct Files;
    // Reads the session file again from its start, handing each record to `each` until it returns
    // false; false with `error` when it no longer reads as it did when it was loaded.
    bool readAgain(const std::function<bool(recording::Record&)>& each, std::string& error) const;

    std::shared_ptr<const Files> files_;
    class ResourceAnswers;
    // The answers about resources on their way, from answerResourcesFromTheStart() to the end of play().
    mutable std::shared_ptr<ResourceAnswers> answers_;
    // The session file as messages name it.
    std::string sessionShown_;
};

} // namespace stage
