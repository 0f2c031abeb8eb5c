/*
 * Checks a string byte by byte and gives a plain yes or no, keeping no state.
 */
#include "RemoteNames.h"

namespace RemoteNames {

bool isSafeFileName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > kMaxFileName) {
        return false;
    }
    for (const char c : name) {
        // Where char is signed, bytes of UTF-8 text from 0x80 up are negative and would count as
        // below 0x20; as unsigned they pass.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == '/' || c == '\\') {
            return false;
        }
    }
    return true;
}

bool isPackageName(const std::string& id) {
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    int segments = 0;
    bool atSegmentStart = true;
    for (const char c : id) {
        if (atSegmentStart) {
            if (!letter(c)) {
                return false;
            }
            atSegmentStart = false;
            ++segments;
        } else if (c == '.') {
            atSegmentStart = true;
        } else if (!letter(c) && !digit(c) && c != '_') {
            return false;
        }
    }
    // "game" fails with one segment, "com." because a dot still awaits its letter; "com.a_1"
    // passes with two.
    return segments >= 2 && !atSegmentStart;
}

} // namespace RemoteNames
