/*
 * Draws a sprite cut down to a percentage, as a bar that grows from a chosen midpoint. The sprite
 * is not a child: it only supplies texture, colour, opacity and blending, while the bar's own
 * transform places the quad. The setters just store clamped values, which shownRect turns into a
 * rectangle at each draw.
 */
#include "stage/ui/ProgressTimer.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace stage {

RefPtr<ProgressTimer> ProgressTimer::create(RefPtr<Sprite> sprite) {
    if (!sprite) {
        return nullptr;
    }
    RefPtr<ProgressTimer> bar = createNode<ProgressTimer>();
    if (!bar) {
        return nullptr;
    }
    bar->sprite_ = std::move(sprite);
    bar->setContentSize(bar->sprite_->getContentSize());
    return bar;
}

void ProgressTimer::setMidpoint(Vec2 midpoint) {
    midpoint_ = {std::clamp(midpoint.x, 0.0f, 1.0f), std::clamp(midpoint.y, 0.0f, 1.0f)};
}

void ProgressTimer::setBarChangeRate(Vec2 rate) {
    rate_ = {std::clamp(rate.x, 0.0f, 1.0f), std::clamp(rate.y, 0.0f, 1.0f)};
}

void ProgressTimer::setPercentage(float percentage) {
    percentage_ = std::clamp(percentage, 0.0f, 100.0f);
}

// For a bar 200 wide at 25 percent with rate x 1, ex is 0.25: midpoint x 0 shows 0 to 50, midpoint
// x 0.5 shows 75 to 125. A rate of 0 keeps that axis at full length. Since all inputs are clamped,
// the result stays inside the content box.
Rect ProgressTimer::shownRect() const {
    const float alpha = percentage_ / 100.0f;
    // Along each axis the shown extent is 1 - rate × (1 - alpha), placed so the midpoint stays put.
    const float ex = 1 - rate_.x * (1 - alpha);
    const float ey = 1 - rate_.y * (1 - alpha);
    const float minX = midpoint_.x * (1 - ex);
    const float minY = midpoint_.y * (1 - ey);
    const Size s = getContentSize();
    return {minX * s.width, minY * s.height, ex * s.width, ey * s.height};
}

void ProgressTimer::draw(Renderer& renderer, const AffineTransform& world, std::uint8_t displayedOpacity) {
    if (!sprite_ || !sprite_->getTexture()) {
        return;
    }
    const Rect shown = shownRect();
    const Size size = getContentSize();
    // Nothing shows at 0 percent when either rate is 1. The size tests also guard the divisions
    // below.
    if (shown.size.width <= 0 || shown.size.height <= 0 || size.width <= 0 || size.height <= 0) {
        return;
    }
    const Texture2D* t = sprite_->getTexture();
    const Rect tr = sprite_->getTextureRect();
    const bool rotated = sprite_->getSpriteFrame() && sprite_->getSpriteFrame()->isRotated();
    const float tw = static_cast<float>(t->pixelsWide()), th = static_cast<float>(t->pixelsHigh());
    // Picture fraction (fx from the left, fy from the top) to texture coordinates.
    const auto uv = [&](float fx, float fy) {
        if (rotated) { // stored turned 90° clockwise: picture x runs down the texture
            // The rectangle is measured in the texture, so its height spans the picture's width.
            // The picture's top left (0, 0) reads from the rectangle's top right corner.
            return Vec2{(tr.origin.x + (1 - fy) * tr.size.width) / tw,
                        (tr.origin.y + fx * tr.size.height) / th};
        }
        return Vec2{(tr.origin.x + fx * tr.size.width) / tw, (tr.origin.y + fy * tr.size.height) / th};
    };
    const float x0 = shown.minX(), x1 = shown.maxX(), y0 = shown.minY(), y1 = shown.maxY();
    const float fx0 = x0 / size.width, fx1 = x1 / size.width;
    // Node y runs up while picture fractions run down: with height 40, an upper edge at y 30 gives
    // 0.25.
    const float fyTop = 1 - y1 / size.height, fyBottom = 1 - y0 / size.height;
    // The sprite's own opacity has to be multiplied in here, as it is not drawn as a node: 128 and
    // 128 give 64.
    const auto opacity = static_cast<std::uint8_t>(displayedOpacity * sprite_->getOpacity() / 255);
    const Color4B c(sprite_->getColor(), opacity);
    // Corner order is top left, bottom left, top right, bottom right, as in Scale9Sprite.
    const Vertex quad[4] = {{world.apply({x0, y1}), c, uv(fx0, fyTop)},
                            {world.apply({x0, y0}), c, uv(fx0, fyBottom)},
                            {world.apply({x1, y1}), c, uv(fx1, fyTop)},
                            {world.apply({x1, y0}), c, uv(fx1, fyBottom)}};
    renderer.drawQuad(sprite_->getTexture(), quad, sprite_->getBlendFunc());
}

void ProgressTimer::dumpExtra(nlohmann::json& out) const {
    out["percentage"] = percentage_;
    if (sprite_) {
        // Only the frame name is passed on; the sprite's other entries stay in the scratch object.
        nlohmann::json spriteExtra;
        sprite_->dumpExtra(spriteExtra);
        if (spriteExtra.contains("frame")) {
            out["frame"] = spriteExtra["frame"];
        }
    }
}

} // namespace stage
