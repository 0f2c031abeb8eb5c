#include "StoryPictures.h"

#include <SDL.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "stage/actions/ActionInstant.h"
#include "stage/actions/ActionInterval.h"
#include "stage/render/Renderer.h"
#include "stage/scene/Director.h"
#include "stage/scene/LayerColor.h"
#include "stage/scene/Sprite.h"

using namespace stage;

namespace storypictures {

namespace {

Rect visibleRect() {
    const Director* director = Director::getInstance();
    const Vec2 o = director->getVisibleOrigin();
    const Size s = director->getVisibleSize();
    return {o.x, o.y, s.width, s.height};
}

// The picture's pixels, or null (the caller frees them).
SDL_Surface* pixelsOf(Sprite& sprite) {
    Texture2D* texture = sprite.getTexture();
    return texture ? texture->copyPixels() : nullptr;
}

std::uint8_t alphaAt(const SDL_Surface* s, int x, int y) {
    return static_cast<const std::uint8_t*>(s->pixels)[static_cast<size_t>(y) * s->pitch + static_cast<size_t>(x) * 4 + 3];
}

// Twice the distance from the picture's middle to its farthest inked column: the width its lines
// need when it is centred.
float inkedWidth(Sprite& sprite) {
    SDL_Surface* s = pixelsOf(sprite);
    if (!s) {
        return sprite.getContentSize().width;
    }
    int left = s->w, right = -1;
    for (int y = 0; y < s->h; ++y) {
        for (int x = 0; x < left; ++x) {
            if (alphaAt(s, x, y) > 0) {
                left = x;
                break;
            }
        }
        for (int x = s->w - 1; x > right; --x) {
            if (alphaAt(s, x, y) > 0) {
                right = x;
                break;
            }
        }
    }
    const float middle = static_cast<float>(s->w) / 2;
    const float width = right < left ? 0.0f
                                     : 2 * std::max(middle - static_cast<float>(left),
                                                    static_cast<float>(right + 1) - middle);
    SDL_FreeSurface(s);
    return width;
}

// The colour near the middle of the picture's bottom edge, inside the frame line that borders it,
// and how many rows of that line lie under it.
struct BottomEdge {
    Color4B colour{0, 0, 0, 255};
    int frameRows = 0;
};
BottomEdge bottomEdge(Sprite& sprite) {
    SDL_Surface* s = pixelsOf(sprite);
    if (!s) {
        return {};
    }
    const auto at = [s](int row) {
        return static_cast<const std::uint8_t*>(s->pixels) + static_cast<size_t>(row) * s->pitch +
               static_cast<size_t>(s->w / 2) * 4;
    };
    const int inside = std::max(0, s->h - 1 - s->h / 40);
    const std::uint8_t* p = at(inside);
    BottomEdge edge{{p[0], p[1], p[2], 255}, 0};
    const auto differs = [&](const std::uint8_t* q) {
        return std::abs(q[0] - p[0]) + std::abs(q[1] - p[1]) + std::abs(q[2] - p[2]) > 24;
    };
    while (edge.frameRows < s->h - 1 - inside && differs(at(s->h - 1 - edge.frameRows))) {
        ++edge.frameRows;
    }
    SDL_FreeSurface(s);
    return edge;
}

// The story's lines: drawn only from `edge` up, coming into sight over the `fade` points above it.
class StoryLines : public Sprite {
public:
    float edge = 0;
    float fade = 0;

    void draw(Renderer& renderer, const AffineTransform& world, std::uint8_t displayedOpacity) override {
        Vertex q[4]; // top-left, bottom-left, top-right, bottom-right
        quad(world, displayedOpacity, q);
        const bool upright = q[0].position.x == q[1].position.x && q[0].position.y > q[1].position.y;
        if (fade <= 0 || !upright || getTextureRect().size.height <= 0) {
            Sprite::draw(renderer, world, displayedOpacity);
            return;
        }
        const float top = q[0].position.y, bottom = q[1].position.y;
        const float whole = edge + fade;
        if (top > whole) {
            drawBand(renderer, q, std::max(bottom, whole), top, 1, 1);
        }
        // The soft edge in a few bands whose corners follow a smooth step: a straight ramp would
        // show a visible crease where it meets the whole lines.
        constexpr int kBands = 4;
        for (int i = 0; i < kBands; ++i) {
            const float y0 = edge + fade * static_cast<float>(i) / kBands;
            const float y1 = edge + fade * static_cast<float>(i + 1) / kBands;
            const float lo = std::max(y0, bottom), hi = std::min(y1, top);
            if (hi > lo) {
                drawBand(renderer, q, lo, hi, smooth((lo - edge) / fade), smooth((hi - edge) / fade));
            }
        }
    }

private:
    static float smooth(float t) {
        t = std::clamp(t, 0.0f, 1.0f);
        return t * t * (3 - 2 * t);
    }

    // The rows of the quad `q` between the heights `lo` and `hi`, their opacity scaled by `aLo` at
    // the bottom and `aHi` at the top.
    void drawBand(Renderer& renderer, const Vertex (&q)[4], float lo, float hi, float aLo, float aHi) const {
        const float top = q[0].position.y, bottom = q[1].position.y;
        const auto at = [&](const Vertex& upper, const Vertex& lower, float y, float alpha) {
            const float t = (top - y) / (top - bottom);
            Vertex v = upper;
            v.position.y = y;
            v.uv.y = upper.uv.y + (lower.uv.y - upper.uv.y) * t;
            v.color.a = static_cast<std::uint8_t>(std::lround(static_cast<float>(upper.color.a) * alpha));
            return v;
        };
        const Vertex band[4] = {at(q[0], q[1], hi, aHi), at(q[0], q[1], lo, aLo), at(q[2], q[3], hi, aHi),
                                at(q[2], q[3], lo, aLo)};
        renderer.drawQuad(getTexture(), band, getBlendFunc());
    }
};

// Story points over which the lines come into sight where they rise from above SKIP: about a line.
constexpr float kSoftEdge = 60;

} // namespace

RefPtr<FittedPicture> FittedPicture::create(const std::string& file, float readWidth) {
    auto picture = Sprite::create(file);
    if (!picture) {
        return nullptr;
    }
    RefPtr<FittedPicture> fitted = createNode<FittedPicture>();
    fitted->readWidth_ = std::max(1.0f, readWidth);
    const BottomEdge edge = bottomEdge(*picture);
    fitted->frameRows_ = edge.frameRows;
    // The fill continues the picture's ground: the frame line under it would cut across.
    fitted->below_ = LayerColor::create(edge.colour);
    fitted->addChild(fitted->below_);
    fitted->picture_ = picture;
    fitted->addChild(picture);
    fitted->layout();
    return fitted;
}

void FittedPicture::layout() {
    const Rect visible = visibleRect();
    const Size size = picture_->getTexture() ? picture_->getTexture()->contentSize() : picture_->getContentSize();
    const float scale = std::min(1.0f, (visible.size.width - 2 * kReadMargin) / readWidth_);
    const bool filled = size.height * scale < visible.size.height;
    const float shownHeight = filled ? size.height - static_cast<float>(frameRows_) : size.height;
    picture_->setTextureRect(Rect(0, 0, size.width, shownHeight));
    below_->setVisible(filled);
    if (filled) {
        below_->setContentSize({visible.size.width, visible.size.height - shownHeight * scale});
        below_->setPosition(visible.origin);
    }
    // Hung from the visible area's top: a picture taller than the screen loses its bottom (the
    // meadow), never its title.
    picture_->setScale(scale);
    picture_->setAnchorPoint({0.5f, 1.0f});
    picture_->setPosition(visible.origin.x + visible.size.width / 2, visible.origin.y + visible.size.height);
}

RefPtr<StoryScroll> StoryScroll::create(const std::string& file, const Node* skip, float delay, float seconds,
                                        std::function<void()> done) {
    RefPtr<StoryLines> lines(new StoryLines());
    if (!lines->initWithFile(file)) {
        return nullptr;
    }
    RefPtr<StoryScroll> scroll = createNode<StoryScroll>();
    scroll->skip_ = skip;
    scroll->inked_ = std::max(1.0f, inkedWidth(*lines));
    lines->setAnchorPoint({0.5f, 1});
    scroll->lines_ = lines;
    scroll->addChild(lines);
    scroll->rise_ = MoveTo::create(seconds, {});
    scroll->layout();
    lines->runAction(Sequence::create(DelayTime::create(delay), scroll->rise_, CallFunc::create(std::move(done))));
    return scroll;
}

void StoryScroll::layout() {
    const Rect visible = visibleRect();
    const float scale = std::min(1.0f, (visible.size.width - 2 * kReadMargin) / inked_);
    const float centre = visible.origin.x + visible.size.width / 2;
    const float top = visible.origin.y + visible.size.height;
    float above = visible.origin.y;
    if (skip_) {
        const Vec2 a = skip_->convertToWorldSpace({0, 0});
        const Vec2 b = skip_->convertToWorldSpace({skip_->getContentSize().width, skip_->getContentSize().height});
        const float halfLines = inked_ * scale / 2;
        if (std::min(a.x, b.x) < centre + halfLines && std::max(a.x, b.x) > centre - halfLines) {
            above = std::max(a.y, b.y) + kReadMargin;
        }
    }
    area_ = Rect(visible.origin.x, above, visible.size.width, top - above);
    fade_ = above > visible.origin.y ? kSoftEdge * scale : 0;
    auto* lines = static_cast<StoryLines*>(lines_.get());
    lines->edge = above;
    lines->fade = fade_;
    lines->setScale(scale);
    // As far through the rise as before: from the bottom of the shown area until the last line
    // has left the top.
    const float travel = top - above + lines->getContentSize().height * scale;
    float done = 0;
    if (rise_->isDone()) {
        done = 1;
    } else if (rise_->getTarget() && rise_->getDuration() > 0) {
        done = std::clamp(static_cast<float>(rise_->getElapsed() / rise_->getDuration()), 0.0f, 1.0f);
    }
    lines->setPosition(centre, above + done * travel);
    rise_->redirect({centre, above + travel});
}

void StoryScroll::visit(Renderer& renderer, const AffineTransform& parentWorld, std::uint8_t parentOpacity) {
    renderer.pushClip(area_);
    Node::visit(renderer, parentWorld, parentOpacity);
    renderer.popClip();
}

void StoryScroll::dumpExtra(nlohmann::json& out) const {
    out["clip"] = {area_.origin.x, area_.origin.y, area_.size.width, area_.size.height};
    out["soft_edge"] = fade_;
}

FittedPicture* addFittedPicture(Node* parent, const std::string& file, float readWidth) {
    auto picture = FittedPicture::create(file, readWidth);
    FittedPicture* shown = picture.get();
    if (picture) {
        parent->addChild(picture);
    }
    return shown;
}

StoryScroll* addStoryScroll(Node* parent, const std::string& file, const Node* skip, float delay, float seconds,
                            std::function<void()> done) {
    auto scroll = StoryScroll::create(file, skip, delay, seconds, std::move(done));
    StoryScroll* shown = scroll.get();
    if (scroll) {
        parent->addChild(scroll);
    }
    return shown;
}

} // namespace storypictures
