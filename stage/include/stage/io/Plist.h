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
    /// Parses a whole document; nothing when it is not a property list.
    static std::optional<Value> parse(const std::uint8_t* data, std::size_t size);
    /// Reads a file (absolute path or resource name); nothing when missing or unreadable.
    static std::optional<Value> readFile(const std::string& path);
    /// The root dictionary of a file, or an empty map when the file is missing, unreadable or not a
    /// dictionary.
    static ValueMap readDictionary(const std::string& path);
    /// The XML text of a value (format version 1.0).
    static std::string toXml(const Value& value);
    /// Writes `value` as XML, replacing the file atomically; false on failure (old file untouched).
    static bool writeFile(const Value& value, const std::string& path);
};

} // namespace stage
