// The shipped font is a subset of the Seto font, cut down to the characters the game uses. These
// tests make sure the cut keeps every character any text of the game can show: a missing glyph
// would appear to the player as an empty box in the middle of a Japanese sentence.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSourceDir = USAGI_SOURCE_DIR;
const fs::path kFontPath = fs::path(USAGI_RESOURCES_DIR) / "fonts" / "m_setofont.ttf";
// A system path that may not exist; the test that compares against it skips itself in that case.
const fs::path kOriginalFont = "/usr/share/fonts/truetype/seto/setofont.ttf";

// A file that cannot be opened comes back as an empty string, the same as an empty file.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

/// Decodes UTF-8; nullopt when the bytes are not well-formed UTF-8 (overlong forms included).
std::optional<std::vector<char32_t>> decodeUtf8(const std::string& bytes) {
    // The first byte gives the number of bytes that follow and the top bits of the code point;
    // each following byte adds six bits. For E3 81 86, E3 leaves 3, then 3 << 6 | 1 is 0xC1, and
    // 0xC1 << 6 | 6 is 0x3046.
    std::vector<char32_t> out;
    size_t i = 0;
    while (i < bytes.size()) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        int extra = 0;
        char32_t cp = 0;
        if (b0 < 0x80) {
            cp = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            extra = 1;
            cp = b0 & 0x1F;
        } else if ((b0 & 0xF0) == 0xE0) {
            extra = 2;
            cp = b0 & 0x0F;
        } else if ((b0 & 0xF8) == 0xF0) {
            extra = 3;
            cp = b0 & 0x07;
        } else {
            // Continuation bytes without a first byte (80 to BF) and the bytes F8 to FF end here.
            return std::nullopt;
        }
        // Must come before the loop, which indexes up to extra bytes ahead. For E3 81 at the end,
        // extra is 2 and 2 bytes remain, so 2 >= 2 refuses it. The added 1 keeps a plain ASCII
        // byte from ever being refused.
        if (static_cast<size_t>(extra) >= bytes.size() - i + (extra == 0 ? 1 : 0)) {
            return std::nullopt; // cut short
        }
        for (int k = 1; k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(bytes[i + static_cast<size_t>(k)]);
            if ((b & 0xC0) != 0x80) {
                return std::nullopt;
            }
            cp = (cp << 6) | (b & 0x3F);
        }
        static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        // Each length has a smallest value it may carry. C0 AF decodes to 0x2F, below the 0x80
        // that two bytes need, so it is overlong. ED A0 80 gives 0xD800, a surrogate, which UTF-8
        // does not allow.
        if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return std::nullopt;
        }
        out.push_back(cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

std::string encodeUtf8(char32_t cp) {
    // Reverses decodeUtf8 but does no checking of its own: a surrogate or a value above 0x10FFFF
    // would give malformed bytes.
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

std::string describe(char32_t cp) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
    return std::string(code) + " '" + encodeUtf8(cp) + "'";
}

/// The contents of the string literals of a C++ source, escapes left as written. Comments and
/// character literals are skipped; raw strings are kept whole.
std::vector<std::string> stringLiterals(const std::string& src) {
    // One pass in which each branch moves i past a whole construct, so a quote inside a comment,
    // raw string or character literal is never taken for the start of a string. Comments are
    // tested before quotes for that reason.
    std::vector<std::string> out;
    size_t i = 0;
    const size_t n = src.size();
    while (i < n) {
        const char c = src[i];
        if (c == '/' && i + 1 < n && src[i + 1] == '/') {
            i = src.find('\n', i);
            i = i == std::string::npos ? n : i;
        } else if (c == '/' && i + 1 < n && src[i + 1] == '*') {
            i = src.find("*/", i + 2);
            i = i == std::string::npos ? n : i + 2;
        } else if (c == 'R' && i + 1 < n && src[i + 1] == '"' &&
                   (i == 0 || !(std::isalnum(static_cast<unsigned char>(src[i - 1])) || src[i - 1] == '_') ||
                    src[i - 1] == '8' || src[i - 1] == 'u' || src[i - 1] == 'U' || src[i - 1] == 'L')) {
            // An R after a letter, digit or underscore is the tail of an identifier, unless that
            // character can end an encoding prefix such as u8 or L. The text between the quote and
            // the parenthesis is the delimiter: R"x( is closed by )x".
            const size_t open = src.find('(', i + 2);
            if (open == std::string::npos) {
                break;
            }
            const std::string close = ")" + src.substr(i + 2, open - (i + 2)) + "\"";
            const size_t end = src.find(close, open + 1);
            const size_t stop = end == std::string::npos ? n : end;
            out.push_back(src.substr(open + 1, stop - (open + 1)));
            i = end == std::string::npos ? n : end + close.size();
        } else if (c == '"' || c == '\'') {
            size_t j = i + 1;
            while (j < n && src[j] != c && src[j] != '\n') {
                // A backslash takes the next character with it, so an escaped quote does not end
                // the literal. The step of two can carry j past the end of the source, hence the
                // std::min below. A newline also stops the scan, which limits an unpaired quote to
                // its own line.
                j += src[j] == '\\' ? 2 : 1;
            }
            if (c == '"') {
                out.push_back(src.substr(i + 1, std::min(j, n) - (i + 1)));
            }
            i = j + 1;
        } else if (std::isalnum(static_cast<unsigned char>(c)) && i + 1 < n && src[i + 1] == '\'') {
            // a digit separator (1'000) is not the start of a character literal
            i += 2;
        } else {
            ++i;
        }
    }
    return out;
}

// The flag decides how a file is read: only its C++ string literals, or its whole content as text.
struct Source {
    fs::path path;
    bool cppLiteralsOnly;
};

std::vector<Source> textSources() {
    std::vector<Source> out;
    const auto add = [&](const fs::path& dir, const std::vector<std::string>& exts, bool cpp) {
        // A missing directory adds nothing and raises no error here; the test that uses the list
        // checks that enough text was found.
        if (!fs::is_directory(dir)) {
            return;
        }
        // Only files directly in the directory are taken, so text placed in a subdirectory needs
        // its own add call.
        for (const auto& entry : fs::directory_iterator(dir)) {
            const auto ext = entry.path().extension().string();
            if (entry.is_regular_file() && std::find(exts.begin(), exts.end(), ext) != exts.end()) {
                out.push_back({entry.path(), cpp});
            }
        }
    };
    add(kSourceDir / "assets" / "texts", {".txt"}, false);
    add(kSourceDir / "assets" / "story", {".txt"}, false);
    add(kSourceDir / "Classes", {".cpp", ".h"}, true);
    // Directory order is unspecified; sorting makes the file named for a missing character the
    // same on every run.
    std::sort(out.begin(), out.end(), [](const Source& a, const Source& b) { return a.path < b.path; });
    return out;
}

// Line breaks and other control characters are not drawn, so the font need not have glyphs for
// them.
bool isAsciiControl(char32_t cp) {
    return cp < 0x20 || cp == 0x7F;
}

// Owns one open font, and SDL_ttf itself when this object was the one to start it. A second font
// opened meanwhile leaves the library alone, so the first must outlive it; locals in one scope do,
// being destroyed in reverse order. Check ok() before calling has(), which passes the font pointer
// on unchecked.
class TtfFont {
public:
    explicit TtfFont(const fs::path& path) {
        if (TTF_WasInit() == 0 && TTF_Init() == 0) {
            inited_ = true;
        }
        font_ = TTF_OpenFont(path.string().c_str(), 24);
    }
    ~TtfFont() {
        if (font_ != nullptr) {
            // The font has to be closed before TTF_Quit shuts down the library it belongs to.
            TTF_CloseFont(font_);
        }
        if (inited_) {
            TTF_Quit();
        }
    }
    // A copy would hold the same pointer and close the font twice.
    TtfFont(const TtfFont&) = delete;
    TtfFont& operator=(const TtfFont&) = delete;

    /// True when the file opened as a font.
    bool ok() const { return font_ != nullptr; }
    /// True when the font has a glyph for the code point.
    bool has(char32_t cp) const { return TTF_GlyphIsProvided32(font_, static_cast<Uint32>(cp)) != 0; }

private:
    TTF_Font* font_ = nullptr;
    bool inited_ = false;
};

} // namespace

TEST(FontCoverage, LiteralScannerFindsOnlyStringLiterals) {
    const std::string src = R"CPP(
        // "コメント" is not shown
        /* "ブロック" neither */
        const char* a = "親密度 %4s";
        char c = '"'; int big = 1'000;
        auto b = u8"周目\"x";
        auto r = R"x(生の"文字"列)x";
        const char* d = "a\\"; const char* e = "秒";
    )CPP";
    const std::vector<std::string> expected = {"親密度 %4s", "周目\\\"x", "生の\"文字\"列", "a\\\\", "秒"};
    EXPECT_EQ(stringLiterals(src), expected);
}

TEST(FontCoverage, Utf8DecoderRejectsMalformedText) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"うさぎ", true},        {"abc", true},   {"\xE3\x81", false}, // cut short
        {"\xC0\xAF", false},                                           // overlong '/'
        {"\xED\xA0\x80", false}, {"\xFF", false}, {"\xF0\x9F\x90\xB0", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeUtf8(c.bytes).has_value(), c.valid) << "bytes of length " << c.bytes.size();
    }
}

TEST(FontCoverage, FontHasEveryCharacterOfTheGamesTexts) {
    const TtfFont font(kFontPath);
    ASSERT_TRUE(font.ok()) << kFontPath << ": " << TTF_GetError();

    const auto sources = textSources();
    ASSERT_FALSE(sources.empty()) << "no text sources under " << kSourceDir;
    // emplace keeps the first file in which a character is seen, and the map's order lists missing
    // characters by code point.
    std::map<char32_t, std::string> firstSeen;
    std::vector<std::string> unreadable;
    for (const auto& source : sources) {
        std::vector<std::string> pieces;
        if (source.cppLiteralsOnly) {
            pieces = stringLiterals(readFile(source.path));
        } else {
            pieces.push_back(readFile(source.path));
        }
        for (const auto& piece : pieces) {
            const auto cps = decodeUtf8(piece);
            if (!cps) {
                unreadable.push_back(source.path.string());
                // Leaves the rest of the file unread, so each malformed file is listed once.
                break;
            }
            for (const char32_t cp : *cps) {
                // Escapes in C++ literals arrive undecoded: a \n in the source counts as a
                // backslash and an n, not as a control character.
                if (!isAsciiControl(cp)) {
                    firstSeen.emplace(cp, source.path.filename().string());
                }
            }
        }
    }
    EXPECT_TRUE(unreadable.empty()) << "not UTF-8: " << ::testing::PrintToString(unreadable);
    // Without this, a wrong directory or a broken scanner would leave few characters to look up
    // and the test would pass almost unchecked.
    EXPECT_GT(firstSeen.size(), 100u) << "the game's texts were not found";

    std::string missing;
    for (const auto& [cp, file] : firstSeen) {
        if (!font.has(cp)) {
            missing += "\n  " + describe(cp) + " (in " + file + ")";
        }
    }
    EXPECT_TRUE(missing.empty()) << kFontPath << " lacks:" << missing;
}

TEST(FontCoverage, SubsetKeepsTheRangesNamesAndNumbersNeed) {
    // Names and numbers the player meets later (ASCII, both kana, CJK punctuation, full-width
    // forms) must show even when no text of today uses them: whatever the original font has in
    // those ranges, the subset has too.
    const TtfFont subset(kFontPath);
    ASSERT_TRUE(subset.ok()) << TTF_GetError();
    if (!fs::exists(kOriginalFont)) {
        // Ends the test at this point, so the check for the Thai letter at the end is skipped too.
        GTEST_SKIP() << kOriginalFont << " is not installed (fonts-seto)";
    }
    const TtfFont original(kOriginalFont);
    ASSERT_TRUE(original.ok()) << TTF_GetError();
    const std::pair<char32_t, char32_t> ranges[] = {
        {0x20, 0x7E}, {0x3000, 0x303F}, {0x3040, 0x309F}, {0x30A0, 0x30FF}, {0xFF00, 0xFFEF}};
    std::string missing;
    int kept = 0;
    for (const auto& [first, last] : ranges) {
        for (char32_t cp = first; cp <= last; ++cp) {
            // Code points the original lacks are passed over, so gaps in a range do not count as
            // losses.
            if (original.has(cp)) {
                if (subset.has(cp)) {
                    ++kept;
                } else {
                    missing += "\n  " + describe(cp);
                }
            }
        }
    }
    EXPECT_TRUE(missing.empty()) << "dropped from the subset:" << missing;
    // If the original had hardly any glyphs in these ranges, missing would stay empty; the lower
    // bound on kept rules that out.
    EXPECT_GT(kept, 300);
    // and the subset really is one: a script the game never shows is gone
    EXPECT_FALSE(subset.has(0x0E01)) << "Thai letter still present: the font was not cut down";
}
