#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "stage/io/FileUtils.h"
#include "stage/text/PhraseBreaks.h"
#include "stage/text/TextLayout.h"
#include "stage/text/TextRenderer.h"

namespace {

using stage::PhraseBreaks;
using stage::TextLayout;

const std::string kTable = std::string(USAGI_BUILD_DIR) + "/Resources/line_breaks.txt";

// Every paragraph of the game's texts: the table the build wrote holds one a line.
std::vector<std::string> gameParagraphs() {
    std::vector<std::string> out;
    std::ifstream in(kTable);
    for (std::string line; std::getline(in, line);) {
        std::string p;
        for (const char c : line) {
            if (c != '\t') {
                p.push_back(c);
            }
        }
        out.push_back(p);
    }
    return out;
}

// Words of the game's texts that a line must never cut (those cut before phrases were known, and
// those that the segmenter's dictionary alone would cut).
const char* const kWords[] = {
    "手伝い",   "親密度",   "叶えちゃいましょう", "みましょう", "キャベツ", "ありがとう", "ございます",
    "ください", "お邪魔",   "お昼寝",             "お手入れ",   "わからん", "回復",       "三日月",
    "一時間",   "当たった", "転がり",             "進化",       "うさぎ",   "育成",       "大好き",
    "やさしく", "知らねえ", "くっついて",         "見上げて",   "叶いました", "にんじん", "三匹",
    "ジャンプ", "リーダー", "ボーナス",           "ランダム",   "スマホ",   "お願い",     "レビュー",
};

stage::TextStyle gameStyle() {
    stage::TextStyle s;
    s.fontFile = std::string(USAGI_RESOURCES_DIR) + "/fonts/m_setofont.ttf";
    s.fontSize = 24;
    return s;
}

// For each line break that is not a "\n": the text before it and after it in the paragraph.
void expectLinesKeepTheRules(const std::string& para, const std::vector<std::string>& lines, float width,
                             const char* source) {
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
        joined += lines[i];
        if (i + 1 == lines.size()) {
            break;
        }
        const size_t at = joined.size();
        for (const char* word : kWords) {
            const std::string w = word;
            for (size_t pos = para.find(w); pos != std::string::npos; pos = para.find(w, pos + 1)) {
                EXPECT_FALSE(pos < at && at < pos + w.size())
                    << source << " at " << width << " cuts " << w << ": " << lines[i] << " / " << lines[i + 1];
            }
        }
        // The breaks fall where the text had them: no character is lost or doubled.
        ASSERT_EQ(para.compare(0, joined.size(), joined), 0) << source << ": " << para;
        std::u32string first, last;
        size_t k = 0;
        // The first character of the next line and the last of this one.
        const std::string& next = lines[i + 1];
        ASSERT_FALSE(next.empty());
        ASSERT_FALSE(lines[i].empty());
        const auto decodeFirst = [](const std::string& s) {
            const auto b = static_cast<unsigned char>(s[0]);
            const size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            char32_t c = len == 1 ? b : b & (0x3F >> (len - 1));
            for (size_t j = 1; j < len && j < s.size(); ++j) {
                c = (c << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
            }
            return c;
        };
        const std::string& cur = lines[i];
        k = cur.size() - 1;
        while (k > 0 && (static_cast<unsigned char>(cur[k]) & 0xC0) == 0x80) {
            --k;
        }
        EXPECT_FALSE(TextLayout::cannotStartLine(decodeFirst(next)))
            << source << " at " << width << ": a line starts with a closing mark: " << next;
        EXPECT_FALSE(TextLayout::cannotEndLine(decodeFirst(cur.substr(k))))
            << source << " at " << width << ": a line ends with an opening bracket: " << cur;
    }
}

// Every text of the game, at every wrap width a window may give it (from a narrow phone's to the
// design's), as the desktop's segmenter breaks it and as the page's table does: no line cuts a
// word, starts with closing punctuation or small kana, or ends on an opening bracket.
TEST(PhraseBreaks, EveryTextOfTheGameWrapsBetweenPhrasesOnTheDesktopAndThePageAlike) {
    ASSERT_TRUE(PhraseBreaks::haveSegmenter());
    ASSERT_TRUE(PhraseBreaks::loadTable(kTable));
    const std::vector<std::string> paragraphs = gameParagraphs();
    ASSERT_GT(paragraphs.size(), 40u);
    const stage::TextStyle style = gameStyle();
    const auto measure = [&](std::string_view s) { return stage::TextRenderer::measure(s, style); };
    for (const std::string& p : paragraphs) {
        EXPECT_EQ(PhraseBreaks::fromTable(p), PhraseBreaks::segment(p)) << "the table is stale for " << p;
        for (float width = 340; width <= 500; width += 20) {
            expectLinesKeepTheRules(p, TextLayout::breakLines(p, width, measure, PhraseBreaks::segment), width,
                                    "desktop");
            expectLinesKeepTheRules(p, TextLayout::breakLines(p, width, measure, PhraseBreaks::fromTable),
                                    width, "page");
        }
    }
    PhraseBreaks::forgetTable();
}

// The faults seen before phrases were known, each at a width where it happened.
TEST(PhraseBreaks, TheWordsOnceCutStayWhole) {
    const stage::TextStyle style = gameStyle();
    const auto measure = [&](std::string_view s) { return stage::TextRenderer::measure(s, style); };
    const std::string tutorial = "それではうさぎの成長のために、捕食の手伝いをお願いします！";
    const auto lines = TextLayout::breakLines(tutorial, 500, measure, PhraseBreaks::segment);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "手伝いをお願いします！");
    const auto charLines = TextLayout::breakLines(tutorial, 500, measure);
    EXPECT_EQ(charLines[1], "いをお願いします！") << "the character rules alone cut 手伝い here";
    EXPECT_EQ(PhraseBreaks::tableLine("親密度が大きくUPしましたね！", PhraseBreaks::segment("親密度が大きくUPしましたね！")),
              "親密度が\t大きく\tUPしましたね！");
    EXPECT_EQ(PhraseBreaks::tableLine("叶えちゃいましょう！", PhraseBreaks::segment("叶えちゃいましょう！")),
              "叶えちゃいましょう！");
    EXPECT_EQ(PhraseBreaks::tableLine("まずはキャベツをタッチしてみてください！",
                                      PhraseBreaks::segment("まずはキャベツをタッチしてみてください！")),
              "まずは\tキャベツを\tタッチしてみて\tください！");
}

struct PhraseCase {
    const char* name;
    const char* text;
    std::vector<size_t> phrases; // character indices where a phrase begins
    float width;
    std::vector<std::string> lines;
};

void PrintTo(const PhraseCase& c, std::ostream* os) {
    *os << c.name;
}

// Every character 10 points wide.
float monospace(std::string_view s) {
    float n = 0;
    for (unsigned char c : s) {
        if ((c & 0xC0) != 0x80) {
            n += 10;
        }
    }
    return n;
}

class PhraseLayout : public testing::TestWithParam<PhraseCase> {};

TEST_P(PhraseLayout, BreaksAsExpected) {
    const PhraseCase& c = GetParam();
    const auto phrases = [&](std::string_view para) {
        // Character indices to byte offsets (the cases' texts are three-byte kana, or ASCII).
        std::vector<size_t> bytes;
        size_t chars = 0;
        for (size_t i = 0; i < para.size(); ++i) {
            if ((static_cast<unsigned char>(para[i]) & 0xC0) != 0x80) {
                for (const size_t p : c.phrases) {
                    if (p == chars) {
                        bytes.push_back(i);
                    }
                }
                ++chars;
            }
        }
        return bytes;
    };
    EXPECT_EQ(TextLayout::breakLines(c.text, c.width, monospace, phrases), c.lines) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PhraseLayout,
    testing::Values(
        PhraseCase{"at the last phrase that fits", "あいうえおかきく", {3, 5}, 70, {"あいうえお", "かきく"}},
        PhraseCase{"a phrase longer than a line by the character rules", "あいうえおかきくけこ", {8}, 40,
                   {"あいうえ", "おかきく", "けこ"}},
        PhraseCase{"a phrase end before a closer is not used", "あいう。えお", {3}, 30, {"あい", "う。え", "お"}},
        PhraseCase{"no phrases known: the character rules", "あいうえおかき", {}, 50, {"あいうえお", "かき"}},
        PhraseCase{"spaces part phrases too", "ab cd efg", {}, 50, {"ab cd", "efg"}},
        PhraseCase{"each paragraph on its own", "あいう\nえおかき", {1}, 30, {"あいう", "え", "おかき"}}),
    [](const testing::TestParamInfo<PhraseCase>& info) {
        std::string n = info.param.name;
        for (char& ch : n) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return n;
    });

// The page's labels may be made before its later resources (the table among them) arrive: until
// then they wrap by the character rules, and the table is read once it is there.
TEST(PhraseBreaks, TheTableIsReadOnceItAppearsAmongTheResources) {
    auto& fu = stage::FileUtils::getInstance();
    const auto saved = fu.getSearchPaths();
    const std::string dir = testing::TempDir() + "/phrase_table";
    stage::FileUtils::createDirectories(dir);
    std::remove((dir + "/" + PhraseBreaks::kTableFile).c_str());
    fu.setSearchPaths({dir});
    PhraseBreaks::forgetTable();
    EXPECT_TRUE(PhraseBreaks::fromTable("うさぎの夢").empty());
    ASSERT_TRUE(stage::FileUtils::writeFileAtomically(dir + "/" + PhraseBreaks::kTableFile,
                                                      std::string("うさぎの\t夢\nおめでとう！\n")));
    EXPECT_EQ(PhraseBreaks::fromTable("うさぎの夢"), std::vector<size_t>{12});
    EXPECT_TRUE(PhraseBreaks::fromTable("おめでとう！").empty());
    EXPECT_TRUE(PhraseBreaks::fromTable("知らない文").empty());
    PhraseBreaks::forgetTable();
    fu.setSearchPaths(saved);
}

} // namespace
