#pragma once
#include <string>
#include <string_view>

namespace usagi {

/// UTF-8 to UTF-16 for Java strings. Java's own "modified UTF-8" entry point rejects 4-byte sequences on
/// some devices by aborting the process, so texts go through this decoder and NewString instead. Each
/// maximal invalid subsequence (stray continuation, overlong form, encoded surrogate, value past
/// U+10FFFF, truncated sequence) becomes one U+FFFD; characters past U+FFFF become surrogate pairs.
/// `replaced`, when given, tells whether anything was replaced.
std::u16string utf8ToUtf16(std::string_view utf8, bool* replaced = nullptr);

} // namespace usagi
