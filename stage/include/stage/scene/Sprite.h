#pragma once
#include <functional>
#include <string>

#include "stage/render/Renderer.h"
#include "stage/render/SpriteFrame.h"
#include "stage/render/Texture2D.h"
#include "stage/scene/Node.h"

namespace stage {

/// A picture: an image file, a sprite frame, or (empty) a plain coloured rectangle of the size set
/// with setTextureRect(). Draws one quad in the node's colour and displayed opacity.
class Sprite : public Node {
public:
    /// Finds textures by file name; without one the engine's texture cache serves.
    using ImageLoader = std::function<RefPtr<Texture2D>(const std::string&)>;
    /// Finds sprite frames by name; without one the engine's frame cache serves.
    using FrameLookup = std::function<RefPtr<SpriteFrame>(const std::string&)>;
    static void setImageLoader(ImageLoader loader);
    static void setFrameLookup(FrameLookup lookup);
    /// The texture for `file` through the installed loader (null and a log line when missing).
    static RefPtr<Texture2D> loadImage(const std::string& file);
    /// The frame `name` through the installed lookup (null and a log line when missing).
    static RefPtr<SpriteFrame> findFrame(const std::string& name);

    /// An empty sprite.
    static RefPtr<Sprite> create();
    /// The whole of an image file; null when it cannot be loaded.
    static RefPtr<Sprite> create(const std::string& file);
    static RefPtr<Sprite> createWithTexture(RefPtr<Texture2D> texture);
    static RefPtr<Sprite> createWithSpriteFrame(RefPtr<SpriteFrame> frame);
    /// The frame of that name; null when there is none.
    static RefPtr<Sprite> createWithSpriteFrameName(const std::string& name);

    bool init() override;
    /// (Re)initialises with a picture. Each resets the mirroring, the anchor (centre) and the blend
    /// function; position, scale, rotation, colour and opacity stay. False (and nothing changes)
    /// when the picture is missing.
    bool initWithFile(const std::string& file);
    bool initWithTexture(RefPtr<Texture2D> texture);
    bool initWithSpriteFrame(RefPtr<SpriteFrame> frame);
    bool initWithSpriteFrameName(const std::string& name);

    /// Shows `frame` (size follows the frame); mirroring and anchor stay.
    void setSpriteFrame(RefPtr<SpriteFrame> frame);
    /// The frame shown, null for image files and empty sprites.
    SpriteFrame* getSpriteFrame() const { return frame_.get(); }
    Texture2D* getTexture() const { return texture_.get(); }
    /// The image file the sprite was made from, empty otherwise.
    const std::string& getFileName() const { return file_; }

    /// The part of the texture to show, in texture pixels (origin top left); on an empty sprite
    /// the size of the plain rectangle. The content size follows.
    void setTextureRect(Rect rect);
    Rect getTextureRect() const { return rect_; }

    void setBlendFunc(BlendFunc blend) { blend_ = blend; }
    BlendFunc getBlendFunc() const { return blend_; }

    void draw(Renderer& renderer, const AffineTransform& world, std::uint8_t displayedOpacity) override;
    const char* typeName() const override { return "Sprite"; }
    /// "frame": the frame name, else the image file, else null.
    void dumpExtra(nlohmann::json& out) const override;

    /// The four corners the sprite draws (top-left, bottom-left, top-right, bottom-right), for
    /// renderers and tests.
    void quad(const AffineTransform& world, std::uint8_t displayedOpacity, Vertex (&out)[4]) const;

private:
    void resetForInit();

    RefPtr<Texture2D> texture_;
    RefPtr<SpriteFrame> frame_;
    std::string file_;
    Rect rect_;
    bool rotated_ = false;
    Vec2 frameOffset_;
    BlendFunc blend_ = BlendFunc::normal();
};

} // namespace stage
