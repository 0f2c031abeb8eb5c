/*
 * Wraps UTF-8 text to a width while keeping certain punctuation from starting or ending a line.
 * breakLines() cuts the text at newlines and hands each paragraph to breakParagraph(), which
 * splits it into units and adds them to a line until the caller's measure reports it too wide.
 * Units are byte ranges into the paragraph, so lines are copied from the original bytes and
 * malformed input passes through unchanged.
 */
#include "stage/text/TextLayout.h"

#include <algorithm>

namespace stage {

namespace {

constexpr std::u32string_view kNoLineStart =
    U"、。，．！？」』）ー・ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ〕］｝】〉》…‥～,.!?:;)]}";
constexpr std::u32string_view kNoLineEnd = U"「『（〔［｛【〈《([{";

// Decodes one UTF-8 sequence at `i`; malformed bytes are taken one at a time as U+FFFD so that bad
// input still lays out instead of looping or dropping text.
char32_t decode(std::string_view s, size_t& i) {
    // Read without a bounds check: callers must keep i below s.size().
    const auto b0 = static_cast<unsigned char>(s[i]);
    int extra = 0;
    char32_t c = 0;
    if (b0 < 0x80) {
        ++i;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        c = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        c = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        c = b0 & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    // The sequence would run past the end, so only its lead byte is consumed.
    if (i + static_cast<size_t>(extra) >= s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
        // Only the lead byte is skipped, so the byte that broke the sequence is decoded afresh on
        // the next call.
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        // Each continuation byte adds six bits: E3 81 82 goes from 0x3 to 0xC1 to 0x3042.
        c = (c << 6) | (b & 0x3F);
    }
    i += static_cast<size_t>(extra) + 1;
    return c;
}

bool isAsciiWordChar(char32_t c) {
    // Digits and punctuation count too, so "foo-bar,baz" is a single unit.
    return c > 0x20 && c < 0x7F;
}

// The smallest pieces a line may be broken between: an ASCII word, one space, or one other character.
struct Unit {
    size_t begin = 0, end = 0; // byte range in the paragraph
    // The line-start rule looks at first and the line-end rule at last; they differ only in words.
    char32_t first = 0, last = 0;
    bool space = false;
    bool word = false;
};

std::vector<Unit> splitUnits(std::string_view para) {
    std::vector<Unit> units;
    size_t i = 0;
    while (i < para.size()) {
        const size_t start = i;
        const char32_t c = decode(para, i);
        if (isAsciiWordChar(c)) {
            char32_t last = c;
            while (i < para.size()) {
                // Decodes ahead on a copy, so the character that ends the word is left for the
                // outer loop.
                size_t j = i;
                const char32_t n = decode(para, j);
                if (!isAsciiWordChar(n)) {
                    break;
                }
                last = n;
                i = j;
            }
            units.push_back({start, i, c, last, false, true});
        } else {
            units.push_back({start, i, c, c, c == U' ' || c == U'\t' || c == U'\u3000', false});
        }
    }
    return units;
}

// A word too long for any line is cut where it stops fitting (at least one character a line).
std::vector<Unit> splitWord(std::string_view para, const Unit& word) {
    std::vector<Unit> chars;
    for (size_t i = word.begin; i < word.end; ++i) {
        const auto c = static_cast<char32_t>(static_cast<unsigned char>(para[i]));
        // One byte is one character here because words are pure ASCII. The pieces are not marked
        // as words, so they are not split again.
        chars.push_back({i, i + 1, c, c, false, false});
    }
    return chars;
}

void breakParagraph(std::string_view para, float maxWidth, const TextLayout::Measure& measure,
                    std::vector<std::string>& out) {
    std::vector<Unit> units = splitUnits(para);
    const auto fits = [&](size_t from, size_t to) {
        // Measures the whole candidate line instead of adding up unit widths; the slack absorbs
        // float rounding.
        return measure(para.substr(units[from].begin, units[to - 1].end - units[from].begin)) <=
               maxWidth + 0.01f;
    };
    const auto emit = [&](size_t from, size_t to) {
        // Trailing spaces are dropped, so a line of spaces alone comes out empty.
        while (to > from && units[to - 1].space) {
            --to;
        }
        out.emplace_back(to > from ? para.substr(units[from].begin, units[to - 1].end - units[from].begin)
                                   : std::string_view{});
    };

    // Units from start up to i are known to fit the current line and have not been emitted yet.
    size_t start = 0;
    size_t i = 0;
    bool emitted = false;
    while (i < units.size()) {
        if (fits(start, i + 1)) {
            ++i;
            continue;
        }
        if (i == start) {
            // Replaces the word by its characters and retries from the same index, so the first
            // piece can fill this line.
            if (units[i].word && units[i].end - units[i].begin > 1) {
                std::vector<Unit> chars = splitWord(para, units[i]);
                units.erase(units.begin() + static_cast<std::ptrdiff_t>(i));
                units.insert(units.begin() + static_cast<std::ptrdiff_t>(i), chars.begin(), chars.end());
                continue;
            }
            // One character wider than the line: it stands alone.
            emit(start, i + 1);
            emitted = true;
            start = ++i;
        } else if (units[i].space) {
            emit(start, i);
            emitted = true;
            start = i;
        } else {
            size_t b = i;
            // Moves the break back until both rules hold. If "あいう。" has room for three characters,
            // the break before "。" is refused and the lines become "あい" and "う。".
            while (b > start + 1 && (TextLayout::cannotStartLine(units[b].first) ||
                                     TextLayout::cannotEndLine(units[b - 1].last))) {
                --b;
            }
            if (TextLayout::cannotStartLine(units[b].first) || TextLayout::cannotEndLine(units[b - 1].last)) {
                b = i; // no allowed break on this line: overrun the rule rather than the width
            }
            emit(start, b);
            emitted = true;
            start = b;
            // Units pushed to the next line must be measured again from its start.
            i = b;
        }
        // Spaces at a break are swallowed. This is reached only after a line was emitted, so a
        // paragraph's leading spaces survive on its first line.
        while (start < units.size() && units[start].space) {
            ++start;
        }
        i = std::max(i, start);
    }
    // An empty paragraph still yields one empty line, while spaces swallowed after the last break
    // add none.
    if (start < units.size() || !emitted) {
        emit(start, units.size());
    }
}

} // namespace

bool TextLayout::cannotStartLine(char32_t c) {
    return kNoLineStart.find(c) != std::u32string_view::npos;
}

bool TextLayout::cannotEndLine(char32_t c) {
    return kNoLineEnd.find(c) != std::u32string_view::npos;
}

std::vector<std::string> TextLayout::breakLines(std::string_view text, float maxWidth,
                                                const Measure& measure) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (true) {
        const size_t nl = text.find('\n', pos);
        std::string_view para =
            text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        // Lets CRLF text break like LF text.
        if (!para.empty() && para.back() == '\r') {
            para.remove_suffix(1);
        }
        // Without a width limit the paragraph stays whole, trailing spaces included, and measure
        // is not called.
        if (maxWidth <= 0) {
            lines.emplace_back(para);
        } else {
            breakParagraph(para, maxWidth, measure, lines);
        }
        if (nl == std::string_view::npos) {
            break;
        }
        // The loop ends only when no newline is left, so "a\n" gives two lines, the second empty,
        // and empty text gives one.
        pos = nl + 1;
    }
    return lines;
}

} // namespace stage
