#include "Utf16.h"

#include <cstdint>

namespace usagi {

namespace {
constexpr char16_t kReplacement = 0xFFFD;

void append(std::u16string& out, std::uint32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
        return;
    }
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
}
} // namespace

std::u16string utf8ToUtf16(std::string_view utf8, bool* replaced) {
    std::u16string out;
    bool anyReplaced = false;
    out.reserve(utf8.size());
    size_t i = 0;
    const size_t n = utf8.size();
    while (i < n) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        // The range allowed for the second byte is narrower for some leads: that is what rules out
        // overlong forms, surrogates and values past U+10FFFF without decoding them first.
        int trailing = 0;
        std::uint32_t cp = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            trailing = 1;
            cp = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trailing = 2;
            cp = lead & 0x0Fu;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trailing = 3;
            cp = lead & 0x07u;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            out.push_back(kReplacement);
            anyReplaced = true;
            ++i;
            continue;
        }
        ++i;
        bool complete = true;
        for (int k = 0; k < trailing; ++k) {
            const auto byte = i < n ? static_cast<unsigned char>(utf8[i]) : 0;
            if (i >= n || byte < low || byte > high) {
                complete = false;
                break;
            }
            cp = (cp << 6) | (byte & 0x3Fu);
            ++i;
            low = 0x80;
            high = 0xBF;
        }
        // An incomplete sequence is replaced once and the offending byte is read again as a new start,
        // so one bad byte never swallows the valid character after it.
        if (complete) {
            append(out, cp);
        } else {
            out.push_back(kReplacement);
            anyReplaced = true;
        }
    }
    if (replaced != nullptr) {
        *replaced = anyReplaced;
    }
    return out;
}

} // namespace usagi
