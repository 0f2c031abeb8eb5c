#pragma once
#include <string>
#include <vector>

#include "stage/scene/Node.h"
#include "stage/text/TextRenderer.h"
#include "stage/text/TextStyle.h"

namespace stage {

/// A TrueType text label. Its picture is rendered when the text or the style changes (and only
/// then), so the content size is right as soon as a setter returns; drawing reuses the texture.
/// The node colour tints the whole picture, text and outline alike. The picture has as many pixels
/// per point as the screen, so text stays sharp in a large or high-DPI window.
class Label : public Node {
public:
    /// A label of `text` in `fontFile` at `fontSize` points; `dimensions` as in TextStyle.
    static RefPtr<Label> createWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                                       Size dimensions = {}, TextHAlign hAlign = TextHAlign::Left,
                                       TextVAlign vAlign = TextVAlign::Top);

    /// Replaces the text; the same text again renders nothing.
    void setString(const std::string& text);
    const std::string& getString() const { return text_; }

    /// Wrap width and box height (see TextStyle::dimensions).
    void setDimensions(float width, float height);
    Size getDimensions() const { return style_.dimensions; }
    void setHorizontalAlignment(TextHAlign align);
    TextHAlign getHorizontalAlignment() const { return style_.hAlign; }
    void setVerticalAlignment(TextVAlign align);
    TextVAlign getVerticalAlignment() const { return style_.vAlign; }
    void setFontSize(float size);
    float getFontSize() const { return style_.fontSize; }
    /// Colour of the glyphs in the picture (the node colour tints on top of it).
    void setTextColor(Color4B color);
    Color4B getTextColor() const { return style_.color; }
    /// Draws an outline of `width` points in `color` around the glyphs.
    void enableOutline(Color4B color, int width);
    void disableOutline();
    const TextStyle& getStyle() const { return style_; }

    /// Number of lines after wrapping.
    int getLineCount() const { return lineCount_; }
    /// How often the picture was rendered (tests check that unchanged texts render nothing).
    int getRenderCount() const { return renders_; }
    /// The current picture; null for an empty text.
    Texture2D* getTexture() const { return texture_.get(); }

    /// The size follows the text; setting it directly is ignored (use setDimensions).
    void setContentSize(Size size) override;
    void draw(Renderer& renderer, const AffineTransform& world, std::uint8_t displayedOpacity) override;
    const char* typeName() const override { return "Label"; }
    /// "text": the string; "lines": the lines it was wrapped into, for a label with a wrap width.
    void dumpExtra(nlohmann::json& out) const override;

    Label() = default;

private:
    void setStyle(const TextStyle& style);
    void rerender();

    std::string text_;
    TextStyle style_;
    RefPtr<Texture2D> texture_;
    Vec2 textureOrigin_;
    Size textureSize_;
    float renderScale_ = 1;
    int lineCount_ = 0;
    std::vector<std::string> wrappedLines_;
    int renders_ = 0;
};

} // namespace stage
