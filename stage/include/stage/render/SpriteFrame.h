#pragma once
#include <string>

#include "stage/base/Ref.h"
#include "stage/base/Types.h"
#include "stage/render/Texture2D.h"

namespace stage {

/// One picture inside a texture: the rectangle a sprite shows. The rectangle is in texture pixels
/// with its origin at the top-left corner of the texture (as sheets store it). A rotated frame is
/// stored turned 90° clockwise in the texture, so its rect has width and height swapped.
class SpriteFrame : public Ref {
public:
    /// A frame showing `rect` of `texture`. `offset` moves the trimmed picture from the centre of
    /// `originalSize`; untrimmed frames pass (0, 0) and the rect's size.
    static RefPtr<SpriteFrame> create(RefPtr<Texture2D> texture, Rect rect, bool rotated = false,
                                      Vec2 offset = {}, Size originalSize = {});
    /// The whole of `texture`.
    static RefPtr<SpriteFrame> createWithTexture(RefPtr<Texture2D> texture);

    Texture2D* texture() const { return texture_.get(); }
    /// The rectangle in texture pixels, top-left origin, as stored (swapped when rotated).
    Rect rect() const { return rect_; }
    bool isRotated() const { return rotated_; }
    Vec2 offset() const { return offset_; }
    /// Size of the untrimmed picture: the content size of a sprite showing this frame.
    Size originalSize() const { return originalSize_; }
    /// Name in the frame cache, empty for frames made directly.
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

private:
    RefPtr<Texture2D> texture_;
    Rect rect_;
    bool rotated_ = false;
    Vec2 offset_;
    Size originalSize_;
    std::string name_;
};

} // namespace stage
