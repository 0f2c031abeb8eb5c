#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "stage/base/Ref.h"
#include "stage/render/Texture2D.h"
#include "stage/text/TextStyle.h"

namespace stage {

/// Rasterises text with SDL2_ttf into a texture, after laying it out with TextLayout.
class TextRenderer {
public:
    /// The picture of one text and how it sits on its label.
    struct Result {
        /// Null when there is nothing to draw (empty text, or no usable font).
        RefPtr<Texture2D> texture;
        /// The label's content size in points: the box when dimensions are set, else the text with
        /// its outline.
        Size contentSize;
        /// Where the texture's bottom-left corner lies in the label's local space (negative by the
        /// outline width when the outline may spill out of a fixed box).
        Vec2 textureOrigin;
        /// The size the texture covers in points (its pixel size divided by the pixel scale).
        Size textureSize;
        /// Number of lines after wrapping.
        int lineCount = 0;
        /// The lines, when the text was wrapped at a width (empty otherwise).
        std::vector<std::string> lines;
    };

    /// Lays out `text` in `style` in points and renders it with `pixelScale` texture pixels per point
    /// (the screen's pixels per design point, for sharp text).
    static Result render(std::string_view text, const TextStyle& style, float pixelScale = 1.0f);
    /// Width in points of one line of `text` in the style's font (without outline); 0 without a font.
    static float measure(std::string_view text, const TextStyle& style);
    /// The font file actually used for `fontFile`: the resource when it exists, else the system's
    /// copy of the game's font. Empty when neither exists.
    static std::string resolveFont(const std::string& fontFile);
    /// Closes every cached font (before TTF_Quit; tests call it to check for leaks).
    static void closeFonts();
};

} // namespace stage
