#pragma once
#include <optional>
#include <string>

namespace stage {

/// A recording handed over as one file: an uncompressed tar (POSIX ustar) of its folder, as the
/// page writes it and `tar` reads it. Nothing in it is compressed, so unpacking it can never take
/// more room than the archive itself; every member is checked before its bytes are read.
///
/// What it may hold, under at most one top folder: session.jsonl, end.json, start/NAME and
/// answers/NAME, regular files and folders only. Anything else (a path out of its place, a link, a
/// device, a member larger than a recording's file may be or than the archive, one that appears
/// twice, a damaged header, an archive cut off) refuses the whole archive, naming the member.
class RecordingArchive {
public:
    /// Unpacks the archive `file` into a new folder of its own made inside `parent` (nothing is
    /// written anywhere else), and returns the recording's folder inside it. Nothing, with `error`
    /// saying why, when the archive is refused; what was unpacked of it is then removed.
    /// `madeFolder` is the new folder, for the caller to remove when it is done with it, and
    /// `membersFolder` the archive's top folder with its slash ("" for an archive without one), so
    /// that what is said of a file of the recording can name the member it came from.
    static std::optional<std::string> unpack(const std::string& file, const std::string& parent,
                                             std::string& madeFolder, std::string& membersFolder,
                                             std::string& error);
};

} // namespace stage
