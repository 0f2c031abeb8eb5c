#include "stage/ui/Scale9Sprite.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "stage/base/Log.h"
#include "stage/scene/Sprite.h"

namespace stage {

RefPtr<Scale9Sprite> Scale9Sprite::create(const std::string& file, Rect rect, Rect capInsets) {
    RefPtr<Texture2D> texture = Sprite::loadImage(file);
    if (!texture) {
        return nullptr;
    }
    if (rect.size.width <= 0 || rect.size.height <= 0) {
        rect = {0, 0, static_cast<float>(texture->pixelsWide()), static_cast<float>(texture->pixelsHigh())};
    }
    RefPtr<Scale9Sprite> s = createNode<Scale9Sprite>();
    if (!s || !s->initWithFrame(SpriteFrame::create(texture, rect), capInsets)) {
        return nullptr;
    }
    s->file_ = file;
    return s;
}

RefPtr<Scale9Sprite> Scale9Sprite::createWithSpriteFrame(RefPtr<SpriteFrame> frame, Rect capInsets) {
    RefPtr<Scale9Sprite> s = createNode<Scale9Sprite>();
    if (!s || !s->initWithFrame(std::move(frame), capInsets)) {
        return nullptr;
    }
    return s;
}

RefPtr<Scale9Sprite> Scale9Sprite::createWithSpriteFrameName(const std::string& name, Rect capInsets) {
    RefPtr<SpriteFrame> frame = Sprite::findFrame(name);
    return frame ? createWithSpriteFrame(frame, capInsets) : nullptr;
}

bool Scale9Sprite::initWithFrame(RefPtr<SpriteFrame> frame, Rect capInsets) {
    if (!frame || !frame->texture()) {
        Log::write("nine-slice: no picture");
        return false;
    }
    frame_ = std::move(frame);
    capInsets_ = capInsets;
    Node::setContentSize(getOriginalSize());
    layout();
    return true;
}

void Scale9Sprite::setCapInsets(Rect capInsets) {
    capInsets_ = capInsets;
    layout();
}

void Scale9Sprite::setContentSize(Size size) {
    Node::setContentSize(size);
    layout();
}

void Scale9Sprite::layout() {
    if (!frame_) {
        return;
    }
    // Picture size as shown (a rotated frame is stored turned, with width and height swapped).
    const Rect r = frame_->rect();
    const bool rotated = frame_->isRotated();
    const float pw = rotated ? r.size.height : r.size.width;
    const float ph = rotated ? r.size.width : r.size.height;

    Rect centre = capInsets_;
    if (centre.size.width <= 0 || centre.size.height <= 0) {
        centre = {pw / 3, ph / 3, pw / 3, ph / 3};
    }
    // Insets that do not fit the picture are clamped, not trusted.
    const float left = std::clamp(centre.origin.x, 0.0f, pw);
    const float top = std::clamp(centre.origin.y, 0.0f, ph);
    const float right = std::clamp(pw - centre.origin.x - centre.size.width, 0.0f, pw - left);
    const float bottom = std::clamp(ph - centre.origin.y - centre.size.height, 0.0f, ph - top);

    // Corners keep their size unless the box is smaller than the two corners together; then they
    // shrink in proportion so nothing overlaps.
    const Size size = getContentSize();
    const float sx = (left + right) > size.width && left + right > 0 ? size.width / (left + right) : 1.0f;
    const float sy = (top + bottom) > size.height && top + bottom > 0 ? size.height / (top + bottom) : 1.0f;
    const float xs[4] = {0, left * sx, size.width - right * sx, size.width};
    const float ys[4] = {size.height, size.height - top * sy, bottom * sy, 0}; // top row first
    const float us[4] = {0, left, pw - right, pw};
    const float vs[4] = {0, top, ph - bottom, ph};

    const Texture2D* t = frame_->texture();
    const float tw = static_cast<float>(t->pixelsWide());
    const float th = static_cast<float>(t->pixelsHigh());
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            // Picture pixel (u, v) to texture pixel; a rotated frame was turned 90° clockwise.
            const float u = us[col], v = vs[row];
            const float tx = rotated ? r.origin.x + (ph - v) : r.origin.x + u;
            const float ty = rotated ? r.origin.y + u : r.origin.y + v;
            Vertex& out = grid_[row * 4 + col];
            out.position = {xs[col], ys[row]};
            out.uv = {tx / tw, ty / th};
        }
    }
}

void Scale9Sprite::draw(Renderer& renderer, const AffineTransform& world, std::uint8_t displayedOpacity) {
    if (!frame_) {
        return;
    }
    const Color4B c(getColor(), displayedOpacity);
    // Nine upright quads rather than one mesh: a software renderer copies each as a blit (the
    // opaque centre without blending) where it would rasterise eighteen triangles.
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const Vertex& topLeft = grid_[row * 4 + col];
            const Vertex& bottomRight = grid_[(row + 1) * 4 + col + 1];
            if (topLeft.position.x == bottomRight.position.x || topLeft.position.y == bottomRight.position.y) {
                continue; // a part with no width or height (insets of zero, a squeezed box)
            }
            const Vertex& bottomLeft = grid_[(row + 1) * 4 + col];
            const Vertex& topRight = grid_[row * 4 + col + 1];
            const Vertex quad[4] = {{world.apply(topLeft.position), c, topLeft.uv},
                                    {world.apply(bottomLeft.position), c, bottomLeft.uv},
                                    {world.apply(topRight.position), c, topRight.uv},
                                    {world.apply(bottomRight.position), c, bottomRight.uv}};
            renderer.drawQuad(frame_->texture(), quad, BlendFunc::normal());
        }
    }
}

void Scale9Sprite::dumpExtra(nlohmann::json& out) const {
    if (frame_ && !frame_->name().empty()) {
        out["frame"] = frame_->name();
    } else if (!file_.empty()) {
        out["frame"] = file_;
    }
}

} // namespace stage
