/*
 * Turns an image, or a named region of one, into a textured quad for the renderer. The factories
 * that take a source pair a new object with one init method and return null when that fails. Each
 * successful init leaves the same state behind: texture, source rect, rotation flag and frame
 * offset. From these quad() computes the corners and texture coordinates, and draw() submits them.
 * Images and frames come from process-wide hooks when those are set, otherwise from the shared
 * caches.
 */
#include "stage/scene/Sprite.h"

#include <nlohmann/json.hpp>

#include "stage/base/Log.h"
#include "stage/render/SpriteFrameCache.h"
#include "stage/render/TextureCache.h"

namespace stage {

namespace {
// A function-local static exists from the first call on, even if another file's static initialiser
// makes that call.
Sprite::ImageLoader& imageLoader() {
    static Sprite::ImageLoader loader;
    return loader;
}

Sprite::FrameLookup& frameLookup() {
    static Sprite::FrameLookup lookup;
    return lookup;
}

} // namespace

// Affects later loads only; sprites keep the texture they already hold.
void Sprite::setImageLoader(ImageLoader loader) {
    imageLoader() = std::move(loader);
}

void Sprite::setFrameLookup(FrameLookup lookup) {
    frameLookup() = std::move(lookup);
}

// Failures are logged here, so callers only need to pass the null on.
RefPtr<Texture2D> Sprite::loadImage(const std::string& file) {
    // Without a hook of its own a sprite shares the engine's caches.
    RefPtr<Texture2D> texture =
        imageLoader() ? imageLoader()(file) : TextureCache::getInstance().addImage(file);
    if (!texture) {
        Log::write("Sprite: image '%s' could not be loaded", file.c_str());
    }
    return texture;
}

RefPtr<SpriteFrame> Sprite::findFrame(const std::string& name) {
    RefPtr<SpriteFrame> frame =
        frameLookup() ? frameLookup()(name) : SpriteFrameCache::getInstance().findSpriteFrame(name);
    if (!frame) {
        Log::write("Sprite: no sprite frame '%s'", name.c_str());
    }
    return frame;
}

RefPtr<Sprite> Sprite::create() {
    return createNode<Sprite>();
}

RefPtr<Sprite> Sprite::create(const std::string& file) {
    RefPtr<Sprite> sprite(new Sprite());
    return sprite->initWithFile(file) ? sprite : nullptr;
}

RefPtr<Sprite> Sprite::createWithTexture(RefPtr<Texture2D> texture) {
    RefPtr<Sprite> sprite(new Sprite());
    return sprite->initWithTexture(std::move(texture)) ? sprite : nullptr;
}

RefPtr<Sprite> Sprite::createWithSpriteFrame(RefPtr<SpriteFrame> frame) {
    RefPtr<Sprite> sprite(new Sprite());
    return sprite->initWithSpriteFrame(std::move(frame)) ? sprite : nullptr;
}

RefPtr<Sprite> Sprite::createWithSpriteFrameName(const std::string& name) {
    RefPtr<Sprite> sprite(new Sprite());
    return sprite->initWithSpriteFrameName(name) ? sprite : nullptr;
}

// Leaves a sprite without texture and with an empty rect, which draw() skips until a frame or rect
// is set.
bool Sprite::init() {
    resetForInit();
    texture_ = nullptr;
    frame_ = nullptr;
    file_.clear();
    rotated_ = false;
    frameOffset_ = {};
    setTextureRect({});
    return true;
}

// Shared by the init methods so that an object initialised a second time does not keep its old
// flip, anchor or blend mode.
void Sprite::resetForInit() {
    Node::setFlippedX(false);
    setAnchorPoint({0.5f, 0.5f});
    blend_ = BlendFunc::normal();
}

bool Sprite::initWithFile(const std::string& file) {
    // Loading comes before any change, so a failed load leaves the sprite as it was.
    RefPtr<Texture2D> texture = loadImage(file);
    if (!texture) {
        return false;
    }
    initWithTexture(std::move(texture));
    // Must come after initWithTexture(), which clears file_; set earlier, the name would be lost
    // to dumpExtra().
    file_ = file;
    return true;
}

bool Sprite::initWithTexture(RefPtr<Texture2D> texture) {
    if (!texture) {
        Log::write("Sprite: no texture given");
        return false;
    }
    resetForInit();
    frame_ = nullptr;
    file_.clear();
    rotated_ = false;
    frameOffset_ = {};
    texture_ = std::move(texture);
    // Reads the member because the parameter has been moved from. A 64x32 texture gives the rect
    // {0, 0, 64, 32} and a content size of 64x32.
    setTextureRect(
        {0, 0, static_cast<float>(texture_->pixelsWide()), static_cast<float>(texture_->pixelsHigh())});
    return true;
}

bool Sprite::initWithSpriteFrame(RefPtr<SpriteFrame> frame) {
    if (!frame) {
        Log::write("Sprite: no sprite frame given");
        return false;
    }
    resetForInit();
    file_.clear();
    // Overwrites texture, rect, rotation and offset, so none of them is cleared beforehand.
    setSpriteFrame(std::move(frame));
    return true;
}

bool Sprite::initWithSpriteFrameName(const std::string& name) {
    RefPtr<SpriteFrame> frame = findFrame(name);
    return frame ? initWithSpriteFrame(std::move(frame)) : false;
}

// Changes the picture but keeps flip, anchor and blend mode, unlike initWithSpriteFrame(). A null
// frame keeps the current picture.
void Sprite::setSpriteFrame(RefPtr<SpriteFrame> frame) {
    if (!frame) {
        Log::write("Sprite::setSpriteFrame: no frame given (ignored)");
        return;
    }
    texture_ = frame->texture();
    rect_ = frame->rect();
    rotated_ = frame->isRotated();
    frameOffset_ = frame->offset();
    Size size = frame->originalSize();
    if (size.width <= 0 || size.height <= 0) {
        // A frame without a usable original size falls back on its rect. For a rotated frame the
        // sides swap: a stored 20x50 rect is shown as 50x20.
        size = rotated_ ? Size{rect_.size.height, rect_.size.width} : rect_.size;
    }
    // Moved only now, since the reads above still need the parameter.
    frame_ = std::move(frame);
    setContentSize(size);
}

void Sprite::setTextureRect(Rect rect) {
    rect_ = rect;
    rotated_ = false;
    frameOffset_ = {};
    setContentSize(rect.size);
}

void Sprite::quad(const AffineTransform& world, std::uint8_t displayedOpacity, Vertex (&out)[4]) const {
    const Size content = getContentSize();
    // The picture as shown, before any rotation in the texture.
    const float w = rotated_ ? rect_.size.height : rect_.size.width;
    const float h = rotated_ ? rect_.size.width : rect_.size.height;
    const bool flipped = isFlippedX();
    // Mirroring the offset keeps a trimmed picture in its mirrored place. With content width 100,
    // picture width 60 and offset 5 it spans 25 to 85; flipped it spans 15 to 75.
    const float offsetX = flipped ? -frameOffset_.x : frameOffset_.x;
    const float x0 = (content.width - w) / 2 + offsetX;
    const float y0 = (content.height - h) / 2 + frameOffset_.y;

    Vec2 uvTL, uvBL, uvTR, uvBR;
    // Guards the divisions below; without a usable texture the corners are still computed.
    if (texture_ && texture_->pixelsWide() > 0 && texture_->pixelsHigh() > 0) {
        const float tw = static_cast<float>(texture_->pixelsWide());
        const float th = static_cast<float>(texture_->pixelsHigh());
        const float left = rect_.origin.x / tw, right = (rect_.origin.x + rect_.size.width) / tw;
        const float top = rect_.origin.y / th, bottom = (rect_.origin.y + rect_.size.height) / th;
        if (rotated_) {
            // Stored turned 90° clockwise: the picture's top edge is the rect's right edge.
            uvTL = {right, top};
            uvTR = {right, bottom};
            uvBL = {left, top};
            uvBR = {left, bottom};
        } else {
            uvTL = {left, top};
            uvTR = {right, top};
            uvBL = {left, bottom};
            uvBR = {right, bottom};
        }
        // The corners stay put and only the texture coordinates trade sides. Because these are
        // named after the picture as shown, the swap also works for rotated frames.
        if (flipped) {
            std::swap(uvTL, uvTR);
            std::swap(uvBL, uvBR);
        }
    }
    const Color4B c(getColor(), displayedOpacity);
    // Corner order is top left, bottom left, top right, bottom right, with y pointing up;
    // Label::draw() and drawBlack() fill their quads the same way.
    out[0] = {world.apply({x0, y0 + h}), c, uvTL};
    out[1] = {world.apply({x0, y0}), c, uvBL};
    out[2] = {world.apply({x0 + w, y0 + h}), c, uvTR};
    out[3] = {world.apply({x0 + w, y0}), c, uvBR};
}

void Sprite::draw(Renderer& renderer, const AffineTransform& world, std::uint8_t displayedOpacity) {
    if (rect_.size.width <= 0 || rect_.size.height <= 0) {
        return;
    }
    Vertex corners[4];
    quad(world, displayedOpacity, corners);
    renderer.drawQuad(texture_.get(), corners, blend_);
}

void Sprite::dumpExtra(nlohmann::json& out) const {
    // The most specific name wins: frame, then file, then the texture's path. If all are empty,
    // the key is not written.
    if (frame_ && !frame_->name().empty()) {
        out["frame"] = frame_->name();
    } else if (!file_.empty()) {
        out["frame"] = file_;
    } else if (texture_ && !texture_->path().empty()) {
        out["frame"] = texture_->path();
    }
}

} // namespace stage
