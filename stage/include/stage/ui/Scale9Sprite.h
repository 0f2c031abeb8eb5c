#pragma once
#include <string>

#include "stage/render/Renderer.h"
#include "stage/render/SpriteFrame.h"
#include "stage/scene/Node.h"

namespace stage {

/// A nine-slice picture: the corners keep their size, the edges stretch along one axis and the
/// centre along both, so a small frame picture fits a window of any content size.
///
/// The cap insets rectangle names the stretchable centre inside the picture, in picture pixels
/// with the origin at the top left: (30, 30, 30, 30) on a 100 × 100 picture leaves corners of 30
/// pixels on the left and top and 40 on the right and bottom. An empty rectangle takes the middle
/// third.
class Scale9Sprite : public Node {
public:
    /// The `rect` part (texture pixels, top-left origin) of an image file; a zero rect means the
    /// whole image. Null when the image cannot be loaded.
    static RefPtr<Scale9Sprite> create(const std::string& file, Rect rect, Rect capInsets);
    /// The whole of a sprite frame.
    static RefPtr<Scale9Sprite> createWithSpriteFrame(RefPtr<SpriteFrame> frame, Rect capInsets);
    /// A frame of the frame cache by name.
    static RefPtr<Scale9Sprite> createWithSpriteFrameName(const std::string& name, Rect capInsets);

    void setCapInsets(Rect capInsets);
    Rect getCapInsets() const { return capInsets_; }
    /// The size of the unstretched picture.
    Size getOriginalSize() const { return frame_ ? frame_->originalSize() : Size{}; }
    SpriteFrame* getSpriteFrame() const { return frame_.get(); }

    void setContentSize(Size size) override;
    void draw(Renderer& renderer, const AffineTransform& world, std::uint8_t displayedOpacity) override;
    const char* typeName() const override { return "Scale9Sprite"; }
    /// "frame": the frame name or the image file.
    void dumpExtra(nlohmann::json& out) const override;

    Scale9Sprite() = default;

private:
    bool initWithFrame(RefPtr<SpriteFrame> frame, Rect capInsets);
    void layout();

    RefPtr<SpriteFrame> frame_;
    std::string file_;
    Rect capInsets_;
    // 4 × 4 grid of corners, row by row from the top; rebuilt only when the size or insets change.
    Vertex grid_[16];
};

} // namespace stage
