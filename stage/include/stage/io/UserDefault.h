#pragma once
#include <string>

#include "stage/base/Value.h"

namespace stage {

/// Stored settings: integers by key, kept in one property list in the writable directory and written
/// (atomically) when flushed.
class UserDefault {
public:
    static UserDefault& getInstance();
    /// The settings file's name in the writable directory.
    static constexpr const char* kFileName = "UserDefault.plist";

    /// The stored value, or `defaultValue` when the key has none.
    int getIntegerForKey(const std::string& key, int defaultValue = 0);
    /// Changes memory only; flush() makes it durable.
    void setIntegerForKey(const std::string& key, int value);
    /// Writes every setting to storage; false (with a log line) when the write failed. Whatever
    /// stands in the file's place and is not a readable settings file is kept aside first.
    bool flush();
    /// The settings file's full path.
    std::string filePath() const;
    /// Forgets what was read, so the next access reads the file again (a restart, in tests).
    void reload();

private:
    UserDefault() = default;
    void ensureLoaded();
    bool loaded_ = false;
    ValueMap values_;
};

} // namespace stage
