#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "stage/text/TextLayout.h"

namespace {

// Every character is 10 points wide, so a width of 50 holds five characters.
float monospace(std::string_view s) {
    float n = 0;
    for (unsigned char c : s) {
        if ((c & 0xC0) != 0x80) {
            n += 10;
        }
    }
    return n;
}

struct Case {
    const char* name;
    const char* text;
    float width;
    std::vector<std::string> lines;
};

// A failing case shows its name, not its bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class TextLayoutBreaks : public testing::TestWithParam<Case> {};

TEST_P(TextLayoutBreaks, BreaksAsExpected) {
    const Case& c = GetParam();
    EXPECT_EQ(stage::TextLayout::breakLines(c.text, c.width, monospace), c.lines) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, TextLayoutBreaks,
    testing::Values(
        Case{"fits", "あいうえ", 50, {"あいうえ"}},
        Case{"between any two characters", "あいうえおかきくけこさ", 50, {"あいうえお", "かきくけこ", "さ"}},
        Case{"closing mark never starts a line", "あいうえお。かき", 50, {"あいうえ", "お。かき"}},
        Case{"small kana never starts a line", "あいうえおっか", 50, {"あいうえ", "おっか"}},
        Case{"prolonged mark never starts a line", "あいうえおーか", 50, {"あいうえ", "おーか"}},
        Case{"two closers in a row", "あいうえお」。か", 50, {"あいうえ", "お」。か"}},
        Case{"opening bracket never ends a line", "あいうえ「おか」", 50, {"あいうえ", "「おか」"}},
        Case{"newline always breaks", "あい\nう", 50, {"あい", "う"}},
        Case{"newline without wrapping", "あいうえおかきく\nけ", 0, {"あいうえおかきく", "け"}},
        Case{"empty line kept", "あ\n\nい", 50, {"あ", "", "い"}},
        Case{"empty text is one empty line", "", 50, {""}},
        Case{"ascii word moves whole", "あいうHELLO", 50, {"あいう", "HELLO"}},
        Case{"ascii words break at spaces", "ab cd efg hi", 50, {"ab cd", "efg", "hi"}},
        Case{"word longer than a line is cut", "ABCDEFGHIJKL", 50, {"ABCDE", "FGHIJ", "KL"}},
        Case{"no allowed break overruns the rule", "あ。。。。。。", 50, {"あ。。。。", "。。"}},
        Case{"line of only closers", "。。。。。。", 50, {"。。。。。", "。"}},
        Case{"wider than the line stands alone", "あいう", 5, {"あ", "い", "う"}},
        Case{"a two-letter word wider than the line is cut", "AB", 15, {"A", "B"}},
        // A character of four bytes is one character: never split, and a closer after it stays.
        Case{"four-byte character before a closer", "あいう😀。", 40, {"あいう", "😀。"}},
        // A lead byte without its continuation is one broken character; what follows stays itself.
        Case{"broken lead byte before a word", "あいうえ\xE3" "ab", 50, {"あいうえ\xE3", "ab"}},
        Case{"mixed",
             "うさぎは「うさぎ」です。SKIPしてね",
             50,
             {"うさぎは", "「うさぎ」", "です。", "SKIPし", "てね"}}),
    [](const testing::TestParamInfo<Case>& info) {
        std::string n = info.param.name;
        for (char& ch : n) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return n;
    });

TEST(TextLayout, MalformedUtf8IsLaidOutNotLost) {
    const std::string bad = std::string("ab\xE3\x81") + "cd\xFF" + "e";
    const auto lines = stage::TextLayout::breakLines(bad, 30, monospace);
    std::string joined;
    for (const auto& l : lines) {
        joined += l;
    }
    EXPECT_EQ(joined, bad);
}

// A character cut off at the very end of the text is not completed from the bytes after it: the
// text is given in a buffer of its own size, which the sanitizer run watches.
TEST(TextLayout, ACharacterCutOffAtTheEndReadsNothingPastTheText) {
    for (const std::string cut : {"あいう\xE3\x81", "あいう\xF0\x9F\x98", "\xC3"}) {
        const std::vector<char> exact(cut.begin(), cut.end());
        const auto lines = stage::TextLayout::breakLines(std::string_view(exact.data(), exact.size()), 100, monospace);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], cut);
    }
}

} // namespace
