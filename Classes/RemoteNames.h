#pragma once
#include <string>

/// Checks on names that arrive from the info document, before any of them becomes a file name, a
/// store link, a question to the device or the name of an analytics event.
namespace RemoteNames {

/// The longest file name the file systems we run on accept, in bytes.
inline constexpr size_t kMaxFileName = 255;

/// True when `name` can be a file in the writable directory and nothing else: not empty, not "."
/// or "..", no separator, no NUL or other control character, at most kMaxFileName bytes.
bool isSafeFileName(const std::string& name);

/// True when `id` has the form of an application package: two or more dot-separated segments,
/// each a letter followed by letters, digits or underscores.
bool isPackageName(const std::string& id);

} // namespace RemoteNames
