#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stage/base/Value.h"

namespace stage {

/// Property lists (XML or binary) to and from Value, through libplist.
class Plist {
public:
    /// Deepest nesting of arrays and dictionaries that parse() accepts.
    static constexpr int kMaxDepth = 128;

    /// Parses a whole document; nothing (with a log line for a refused one) when it is not a property
    /// list, is nested deeper than kMaxDepth, or holds a NUL inside a key. A string value holding
    /// a NUL is read as its bytes; an integer beyond the signed 64-bit range reads as INT64_MAX.
    static std::optional<Value> parse(const std::uint8_t* data, std::size_t size);
    /// Reads a file (absolute path or resource name); nothing when missing or unreadable.
    static std::optional<Value> readFile(const std::string& path);
    /// The root dictionary of a file, or an empty map when the file is missing, unreadable or not a
    /// dictionary.
    static ValueMap readDictionary(const std::string& path);
    /// The XML text of a value (format version 1.0).
    static std::string toXml(const Value& value);
    /// The binary form of a value.
    static std::string toBinary(const Value& value);
    /// Moves aside (FileUtils::moveAside) whatever stands at `path` and is not a property list that
    /// reads as a dictionary: a damaged file, a directory, a pipe or a device. A file that exists but
    /// could not be read this time is left where it is. Nothing when nothing was in the way; else
    /// the name it was kept under, "" when it could not be moved.
    static std::optional<std::string> setAsideUnreadable(const std::string& path);
    /// Writes `value` as XML, replacing the file atomically; false on failure (old file untouched).
    static bool writeFile(const Value& value, const std::string& path);
};

} // namespace stage
