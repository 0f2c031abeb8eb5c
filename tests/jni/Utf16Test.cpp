/*
 * Runs utf8ToUtf16 over a table of valid and broken byte strings and compares both the UTF-16 text
 * and the flag that reports replacements.
 */
#include <gtest/gtest.h>

#include "jni/Utf16.h"

namespace {

struct Utf16Case {
    const char* what;
    std::string utf8;
    std::u16string utf16;
    bool replaced;
};

// A valid beginning that is cut short counts as one error, so E3 81 gives one U+FFFD. In E0 80 AF
// the second byte cannot follow the first, so each byte is an error of its own and gives three.
TEST(Utf16, DecodesAndReplacesEachMaximalInvalidSubsequenceOnce) {
    const std::u16string r = u"\uFFFD";
    const std::vector<Utf16Case> cases = {
        {"empty", "", u"", false},
        {"ascii", "main", u"main", false},
        {"japanese", "親密度", u"親密度", false},
        {"four-byte character as a surrogate pair", "\xF0\x9F\x90\xB0", u"\xD83D\xDC30", false},
        {"largest code point", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF", false},
        {"the replacement character itself", "\xEF\xBF\xBD", r, false},
        {"embedded NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3), false},
        {"stray continuation", "a\x80z", u"a" + r + u"z", true},
        {"lead that never starts a sequence", "\xF5\xFF", r + r, true},
        {"overlong two-byte form", "\xC0\xAF", r + r, true},
        {"overlong three-byte form", "\xE0\x80\xAF", r + r + r, true},
        {"encoded surrogate", "\xED\xA0\x80", r + r + r, true},
        {"past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r, true},
        {"truncated at the end", "\xE3\x81", r, true},
        {"truncated before a valid character",
         "\xF0\x9F\x90"
         "あ",
         r + u"あ", true},
        {"truncated before ascii",
         "\xE3"
         "a",
         r + u"a", true},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected value, so the check fails if the function leaves
        // the flag unwritten.
        bool replaced = !c.replaced;
        EXPECT_EQ(usagi::utf8ToUtf16(c.utf8, &replaced), c.utf16) << c.what;
        EXPECT_EQ(replaced, c.replaced) << c.what;
    }
}

} // namespace
