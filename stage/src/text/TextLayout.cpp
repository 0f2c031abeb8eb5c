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

bool isSpace(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\u3000';
}

struct Char {
    size_t begin = 0, end = 0; // byte range in the paragraph
    char32_t c = 0;
};

std::vector<Char> splitChars(std::string_view para) {
    std::vector<Char> chars;
    size_t i = 0;
    while (i < para.size()) {
        const size_t start = i;
        const char32_t c = decode(para, i);
        chars.push_back({start, i, c});
    }
    return chars;
}

// Whether the character rules allow a line to end before chars[i]: anywhere but inside an ASCII
// word, before closing punctuation or after an opening bracket.
bool charRulesAllow(const std::vector<Char>& chars, size_t i) {
    const char32_t before = chars[i - 1].c, after = chars[i].c;
    if (isAsciiWordChar(before) && isAsciiWordChar(after)) {
        return false;
    }
    return !TextLayout::cannotStartLine(after) && !TextLayout::cannotEndLine(before);
}

void breakParagraph(std::string_view para, float maxWidth, const TextLayout::Measure& measure,
                    const TextLayout::Phrases& phrases, std::vector<std::string>& out) {
    const std::vector<Char> chars = splitChars(para);
    const size_t n = chars.size();
    // Where a phrase of the segmenter ends; spaces part phrases too. Unknown texts have none, and
    // then only the character rules choose.
    std::vector<bool> phraseEnd(n + 1, false);
    bool havePhrases = false;
    if (phrases && n > 1) {
        const std::vector<size_t> offsets = phrases(para);
        havePhrases = !offsets.empty();
        size_t k = 0;
        for (size_t i = 1; i < n && havePhrases; ++i) {
            while (k < offsets.size() && offsets[k] < chars[i].begin) {
                ++k;
            }
            phraseEnd[i] = (k < offsets.size() && offsets[k] == chars[i].begin) || isSpace(chars[i].c) ||
                           isSpace(chars[i - 1].c);
        }
    }
    const auto text = [&](size_t from, size_t to) {
        return para.substr(chars[from].begin, chars[to - 1].end - chars[from].begin);
    };
    const auto emit = [&](size_t from, size_t to) {
        while (to > from && isSpace(chars[to - 1].c)) {
            --to;
        }
        out.emplace_back(to > from ? text(from, to) : std::string_view{});
    };
    if (n == 0) {
        out.emplace_back();
        return;
    }

    size_t start = 0;
    while (start < n) {
        // The longest run from `start` that fits; one character at least, so nothing is lost.
        size_t end = start + 1;
        while (end < n && measure(text(start, end + 1)) <= maxWidth + 0.01f) {
            ++end;
        }
        if (end == n) {
            emit(start, n);
            return;
        }
        if (end == start + 1 && measure(text(start, end)) > maxWidth + 0.01f) {
            // One character wider than the line: it stands alone.
            emit(start, end);
        } else {
            // Break before chars[b]: at the last end of a phrase that fits; inside a phrase too long
            // for a line, where the character rules allow; where neither can, at the width, since
            // the width is the harder limit.
            size_t b = end;
            if (!isSpace(chars[end].c)) {
                const auto last = [&](auto allowed) -> size_t {
                    for (size_t i = end; i > start; --i) {
                        if (allowed(i)) {
                            return i;
                        }
                    }
                    return 0;
                };
                const auto byRules = [&](size_t i) { return charRulesAllow(chars, i); };
                size_t found = havePhrases ? last([&](size_t i) { return phraseEnd[i] && byRules(i); }) : 0;
                if (found == 0) {
                    found = last(byRules);
                }
                if (found != 0) {
                    b = found;
                }
            }
            emit(start, b);
            end = b;
        }
        start = end;
        while (start < n && isSpace(chars[start].c)) {
            ++start;
        }
    }
}

} // namespace

bool TextLayout::cannotStartLine(char32_t c) {
    return kNoLineStart.find(c) != std::u32string_view::npos;
}

bool TextLayout::cannotEndLine(char32_t c) {
    return kNoLineEnd.find(c) != std::u32string_view::npos;
}

std::vector<std::string> TextLayout::breakLines(std::string_view text, float maxWidth, const Measure& measure,
                                                const Phrases& phrases) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (true) {
        const size_t nl = text.find('\n', pos);
        std::string_view para =
            text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        if (!para.empty() && para.back() == '\r') {
            para.remove_suffix(1);
        }
        if (maxWidth <= 0) {
            lines.emplace_back(para);
        } else {
            breakParagraph(para, maxWidth, measure, phrases, lines);
        }
        if (nl == std::string_view::npos) {
            break;
        }
        pos = nl + 1;
    }
    return lines;
}

} // namespace stage
