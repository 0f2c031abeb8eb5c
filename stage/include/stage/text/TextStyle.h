#pragma once
#include <string>

#include "stage/base/Types.h"

namespace stage {

/// Horizontal placement of each line inside the label's box.
enum class TextHAlign { Left, Center, Right };
/// Vertical placement of the block of lines inside the label's box.
enum class TextVAlign { Top, Center, Bottom };

/// Everything that decides how a label's text looks; a label re-renders only when this or its text
/// changes.
struct TextStyle {
    /// Font resource name or path ("fonts/m_setofont.ttf").
    std::string fontFile;
    /// Size in points.
    float fontSize = 24;
    /// Wrap width and box height in points; a zero width means no wrapping (lines break at "\n"
    /// only), a zero height means the box is as tall as the text.
    Size dimensions;
    TextHAlign hAlign = TextHAlign::Left;
    TextVAlign vAlign = TextVAlign::Top;
    Color4B color{255, 255, 255, 255};
    Color4B outlineColor{0, 0, 0, 255};
    /// Outline width in points; 0 for none.
    int outlineWidth = 0;

    bool operator==(const TextStyle&) const = default;
};

} // namespace stage
