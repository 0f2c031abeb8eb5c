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

// Draws its children only inside a rectangle of the screen (design points).
class Clip : public Node {
public:
    Rect area;
    void visit(Renderer& renderer, const AffineTransform& parentWorld, std::uint8_t parentOpacity) override {
        renderer.pushClip(area);
        Node::visit(renderer, parentWorld, parentOpacity);
        renderer.popClip();
    }
    const char* typeName() const override { return "Clip"; }
    /// "clip": the rectangle its children are shown in, [left, bottom, width, height].
    void dumpExtra(nlohmann::json& out) const override {
        out["clip"] = {area.origin.x, area.origin.y, area.size.width, area.size.height};
    }
};

} // namespace

Node* addFittedPicture(Node* parent, const std::string& file, float readWidth) {
    auto picture = Sprite::create(file);
    if (!picture) {
        return nullptr;
    }
    const Rect visible = visibleRect();
    const float scale = std::min(1.0f, (visible.size.width - 2 * kReadMargin) / readWidth);
    const float height = picture->getContentSize().height * scale;
    if (height < visible.size.height) {
        // The fill continues the picture's ground: the frame line under it would cut across.
        const BottomEdge edge = bottomEdge(*picture);
        const Size size = picture->getContentSize();
        picture->setTextureRect(Rect(0, 0, size.width, size.height - static_cast<float>(edge.frameRows)));
        auto below = LayerColor::create(edge.colour);
        below->setContentSize(
            {visible.size.width, visible.size.height - (size.height - static_cast<float>(edge.frameRows)) * scale});
        below->setPosition(visible.origin);
        parent->addChild(below);
    }
    // Hung from the visible area's top: a picture taller than the screen loses its bottom (the
    // meadow), never its title.
    picture->setScale(scale);
    picture->setAnchorPoint({0.5f, 1.0f});
    picture->setPosition(visible.origin.x + visible.size.width / 2, visible.origin.y + visible.size.height);
    Node* shown = picture.get();
    parent->addChild(picture);
    return shown;
}

Node* addStoryScroll(Node* parent, const std::string& file, const Node* skip, float delay, float seconds,
                     std::function<void()> done) {
    auto text = Sprite::create(file);
    if (!text) {
        return nullptr;
    }
    const Rect visible = visibleRect();
    const float inked = std::max(1.0f, inkedWidth(*text));
    const float scale = std::min(1.0f, (visible.size.width - 2 * kReadMargin) / inked);
    const float centre = visible.origin.x + visible.size.width / 2;
    const float top = visible.origin.y + visible.size.height;
    float above = visible.origin.y;
    if (skip) {
        const Vec2 a = skip->convertToWorldSpace({0, 0});
        const Vec2 b = skip->convertToWorldSpace({skip->getContentSize().width, skip->getContentSize().height});
        const float halfLines = inked * scale / 2;
        if (std::min(a.x, b.x) < centre + halfLines && std::max(a.x, b.x) > centre - halfLines) {
            above = std::max(a.y, b.y) + kReadMargin;
        }
    }
    text->setScale(scale);
    text->setAnchorPoint({0.5f, 1});
    text->setPosition(centre, above);
    const float travel = top - above + text->getContentSize().height * scale;
    text->runAction(Sequence::create(DelayTime::create(delay), MoveBy::create(seconds, {0, travel}),
                                     CallFunc::create(std::move(done))));
    Node* shown = text.get();
    if (above > visible.origin.y) {
        auto clip = createNode<Clip>();
        clip->area = Rect(visible.origin.x, above, visible.size.width, top - above);
        clip->addChild(text);
        parent->addChild(clip);
    } else {
        parent->addChild(text);
    }
    return shown;
}

} // namespace storypictures
