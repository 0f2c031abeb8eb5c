/*
 * Builds frames that pair a shared texture with a region of it, giving null when there is no
 * texture.
 */
#include "stage/render/SpriteFrame.h"

namespace stage {

RefPtr<SpriteFrame> SpriteFrame::create(RefPtr<Texture2D> texture, Rect rect, bool rotated, Vec2 offset,
                                        Size originalSize) {
    if (!texture) {
        return nullptr;
    }
    RefPtr<SpriteFrame> f(new SpriteFrame);
    f->texture_ = std::move(texture);
    f->rect_ = rect;
    f->rotated_ = rotated;
    f->offset_ = offset;
    if (originalSize.width <= 0 || originalSize.height <= 0) {
        // The region is as it lies in the texture, so a rotated 20x50 one stands for a 50x20
        // picture.
        originalSize = rotated ? Size{rect.size.height, rect.size.width} : rect.size;
    }
    f->originalSize_ = originalSize;
    return f;
}

RefPtr<SpriteFrame> SpriteFrame::createWithTexture(RefPtr<Texture2D> texture) {
    if (!texture) {
        return nullptr;
    }
    // Read first, since the move below empties the pointer.
    const Size s = texture->contentSize();
    return create(std::move(texture), Rect(0, 0, s.width, s.height));
}

} // namespace stage
