#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace stage {

/// Where Japanese text may break between phrases (文節), so that a wrapped line never ends inside a
/// word: うさぎの|お手伝い、|ありがとうございます！ The desktop asks ICU's phrase line breaker;
/// a build without ICU (the page) reads the breaks of the game's own texts from a table that the
/// desktop build writes with the same breaker (`line_breaks.txt` among the resources). A text in
/// neither, such as a downloaded one, has no known phrases and falls back to the character rules.
class PhraseBreaks {
public:
    /// Byte offsets into `paragraph` (a text without "\n") before which a phrase begins, ascending;
    /// empty when its phrases are not known. The one the labels use.
    static std::vector<size_t> find(std::string_view paragraph);

    /// True where this build has a segmenter (ICU); then `find` never needs the table.
    static bool haveSegmenter();
    /// The segmenter's answer for `paragraph`; empty without a segmenter.
    static std::vector<size_t> segment(std::string_view paragraph);

    /// The table's answer for `paragraph`; empty when the table does not hold it. The table is
    /// read from the resource `line_breaks.txt` the first time it is asked for after it appeared.
    static std::vector<size_t> fromTable(std::string_view paragraph);
    /// Reads the table from `path`, replacing what was read before; false (logged) when it cannot.
    static bool loadTable(const std::string& path);
    /// Forgets the table, so that the next question reads the resource again.
    static void forgetTable();

    /// One line of the table: `paragraph` with a tab at each of `breaks` (the texts hold no tabs).
    static std::string tableLine(std::string_view paragraph, const std::vector<size_t>& breaks);
    /// The table's name among the resources.
    static constexpr const char* kTableFile = "line_breaks.txt";
};

} // namespace stage
