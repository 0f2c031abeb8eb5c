#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace stage {

/// Line breaking for UTF-8 text, independent of any font: the caller supplies how wide a piece of
/// text is. Japanese breaks between any two characters, with the usual exceptions (closing
/// punctuation and small kana never start a line, opening brackets never end one); ASCII words stay
/// whole when they fit on a line; "\n" always breaks; spaces at a break are dropped.
class TextLayout {
public:
    /// Width of a piece of text in points.
    using Measure = std::function<float(std::string_view)>;

    /// The lines of `text` when no line may be wider than `maxWidth` points. With `maxWidth` ≤ 0
    /// lines break only at "\n". A piece that cannot fit even alone (one wide character) gets a
    /// line of its own rather than being lost.
    static std::vector<std::string> breakLines(std::string_view text, float maxWidth, const Measure& measure);

    /// True for characters that never begin a line (closing punctuation, small kana, prolonged sound mark).
    static bool cannotStartLine(char32_t c);
    /// True for characters that never end a line (opening brackets).
    static bool cannotEndLine(char32_t c);
};

} // namespace stage
