#include <gtest/gtest.h>

#include "jni/Utf16.h"

namespace {

struct Utf16Case {
    const char* what;
    std::string utf8;
    std::u16string utf16;
};

TEST(Utf16, DecodesAndReplacesEachMaximalInvalidSubsequenceOnce) {
    const std::u16string r = u"\uFFFD";
    const std::vector<Utf16Case> cases = {
        {"empty", "", u""},
        {"ascii", "main", u"main"},
        {"japanese", "親密度", u"親密度"},
        {"four-byte character as a surrogate pair", "\xF0\x9F\x90\xB0", u"\xD83D\xDC30"},
        {"largest code point", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
        {"embedded NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"stray continuation", "a\x80z", u"a" + r + u"z"},
        {"lead that never starts a sequence", "\xF5\xFF", r + r},
        {"overlong two-byte form", "\xC0\xAF", r + r},
        {"overlong three-byte form", "\xE0\x80\xAF", r + r + r},
        {"encoded surrogate", "\xED\xA0\x80", r + r + r},
        {"past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"truncated at the end", "\xE3\x81", r},
        {"truncated before a valid character",
         "\xF0\x9F\x90"
         "あ",
         r + u"あ"},
        {"truncated before ascii",
         "\xE3"
         "a",
         r + u"a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(usagi::utf8ToUtf16(c.utf8), c.utf16) << c.what;
    }
}

} // namespace
