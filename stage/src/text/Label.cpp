/*
 * Shows a text as one textured quad. rerender turns text and style into a texture and takes over
 * the measured size, and draw places that texture. The style setters change a copy and hand it to
 * setStyle, which renders again only if something differs. The node's own colour and opacity are
 * applied while drawing and need no new rendering.
 */
#include "stage/text/Label.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "stage/render/Renderer.h"
#include "stage/render/View.h"
#include "stage/scene/Director.h"

namespace stage {

RefPtr<Label> Label::createWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                                   Size dimensions, TextHAlign hAlign, TextVAlign vAlign) {
    RefPtr<Label> label = createNode<Label>();
    if (!label) {
        return nullptr;
    }
    // The fields are set directly and not through the setters, so the text is rendered once and
    // not again for each setting.
    label->text_ = text;
    label->style_.fontFile = fontFile;
    label->style_.fontSize = fontSize;
    label->style_.dimensions = dimensions;
    label->style_.hAlign = hAlign;
    label->style_.vAlign = vAlign;
    label->rerender();
    return label;
}

namespace {
// Pixels per design point on the screen the labels end up on.
float screenScale() {
    const View* view = Director::getInstance()->getView();
    return view ? view->getScale() : 1.0f;
}
} // namespace

void Label::rerender() {
    // Remembered so that draw can tell when the screen's scale has moved away from the one this
    // texture was made for.
    renderScale_ = screenScale();
    TextRenderer::Result r = TextRenderer::render(text_, style_, renderScale_);
    texture_ = std::move(r.texture);
    textureOrigin_ = r.textureOrigin;
    textureSize_ = r.textureSize;
    lineCount_ = r.lineCount;
    wrappedLines_ = std::move(r.lines);
    ++renders_;
    // The base version is called by name: Label's own setContentSize ignores its argument, and the
    // measured size would be lost.
    Node::setContentSize(r.contentSize);
}

void Label::setStyle(const TextStyle& style) {
    if (style == style_) {
        return;
    }
    style_ = style;
    rerender();
}

void Label::setString(const std::string& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    rerender();
}

void Label::setDimensions(float width, float height) {
    TextStyle s = style_;
    s.dimensions = {width, height};
    setStyle(s);
}

void Label::setHorizontalAlignment(TextHAlign align) {
    TextStyle s = style_;
    s.hAlign = align;
    setStyle(s);
}

void Label::setVerticalAlignment(TextVAlign align) {
    TextStyle s = style_;
    s.vAlign = align;
    setStyle(s);
}

void Label::setFontSize(float size) {
    TextStyle s = style_;
    s.fontSize = size;
    setStyle(s);
}

void Label::setTextColor(Color4B color) {
    TextStyle s = style_;
    s.color = color;
    setStyle(s);
}

void Label::enableOutline(Color4B color, int width) {
    TextStyle s = style_;
    s.outlineColor = color;
    s.outlineWidth = width;
    setStyle(s);
}

void Label::disableOutline() {
    TextStyle s = style_;
    s.outlineWidth = 0;
    setStyle(s);
}

// The size follows from text and style, so one given from outside is dropped; setDimensions is the
// call that changes the layout box.
void Label::setContentSize(Size) {}

void Label::draw(Renderer& renderer, const AffineTransform& world, std::uint8_t displayedOpacity) {
    // A new screen scale (window resized, view installed after the label was made) renders the
    // text again once, at the new sharpness; the layout in points stays the same.
    if (std::fabs(screenScale() - renderScale_) > 1e-3f) {
        rerender();
    }
    // Comes after the possible rerender, which replaces the texture as well as the origin and size
    // read below.
    if (!texture_) {
        return;
    }
    const Color4B c(getColor(), displayedOpacity);
    const float x0 = textureOrigin_.x, y0 = textureOrigin_.y;
    const float x1 = x0 + textureSize_.width;
    const float y1 = y0 + textureSize_.height;
    // Texture rows count from the top while y points up, so the upper left corner (x0, y1) takes
    // texture coordinate (0, 0).
    const Vertex quad[4] = {{world.apply({x0, y1}), c, {0, 0}},
                            {world.apply({x0, y0}), c, {0, 1}},
                            {world.apply({x1, y1}), c, {1, 0}},
                            {world.apply({x1, y0}), c, {1, 1}}};
    renderer.drawQuad(texture_.get(), quad, BlendFunc::normal());
}

void Label::dumpExtra(nlohmann::json& out) const {
    // Replaces the null that dumpTree put there; "lines" appears only when the renderer returned
    // some.
    out["text"] = text_;
    if (!wrappedLines_.empty()) {
        out["lines"] = wrappedLines_;
    }
}

} // namespace stage
