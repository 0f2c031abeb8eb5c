#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace stage {

/// Line breaking for UTF-8 text, independent of any font: the caller supplies how wide a piece of
/// text is, and may supply where its phrases end. A line then ends at the last phrase end that fits;
/// a phrase too long for a line, or a text whose phrases are not known, breaks between any two
/// characters. Always with the usual exceptions (closing punctuation and small kana never start a
/// line, opening brackets never end one); ASCII words stay whole when they fit on a line; "\n"
/// always breaks; spaces at a break are dropped.
class TextLayout {
public:
    /// Width of a piece of text in points.
    using Measure = std::function<float(std::string_view)>;
    /// Byte offsets into a paragraph (a text without "\n") before which a phrase begins, ascending;
    /// none when the phrases of the paragraph are not known.
    using Phrases = std::function<std::vector<size_t>(std::string_view paragraph)>;

    /// The lines of `text` when no line may be wider than `maxWidth` points. With `maxWidth` ≤ 0
    /// lines break only at "\n". A piece that cannot fit even alone (one wide character) gets a
    /// line of its own rather than being lost.
    static std::vector<std::string> breakLines(std::string_view text, float maxWidth, const Measure& measure,
                                               const Phrases& phrases = {});

    /// True for characters that never begin a line (closing punctuation, small kana, prolonged sound mark).
    static bool cannotStartLine(char32_t c);
    /// True for characters that never end a line (opening brackets).
    static bool cannotEndLine(char32_t c);
};

} // namespace stage
