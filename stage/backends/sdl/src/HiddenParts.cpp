#include "stage/sdl/HiddenParts.h"

#include <algorithm>
#include <cmath>

#include "stage/render/Texture2D.h"

namespace stage::hidden {

namespace {
// Opaque rectangles smaller than this (pixels) hide too little to be worth looking for.
constexpr float kLeastOccluder = 32 * 32;
// A quad is cut only around this much of it (pixels): each piece is one more draw call.
constexpr float kLeastCut = 64 * 64;
// A few large cards and pages hide what there is to hide; more would only cost time.
constexpr std::size_t kMostOccluders = 24;
constexpr std::size_t kMostPieces = 12;

struct Box {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    float area() const { return empty() ? 0.0f : (x1 - x0) * (y1 - y0); }
    bool within(const Box& o) const { return x0 >= o.x0 && y0 >= o.y0 && x1 <= o.x1 && y1 <= o.y1; }
};

Box meet(const Box& a, const Box& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

Box boxOf(const SDL_Rect& r) {
    return {static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.x + r.w),
            static_cast<float>(r.y + r.h)};
}

bool same(float a, float b) {
    return std::fabs(a - b) < 1e-3f;
}

bool sameColour(SDL_Color a, SDL_Color b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// A quad as Renderer::drawQuad queues it, upright on the screen: corners top-left, bottom-left,
// top-right, bottom-right of the picture (which may land mirrored), two triangles.
bool uprightQuad(const Draw& d, const SDL_Vertex* q, const int* idx) {
    static constexpr int kQuad[6] = {0, 1, 3, 0, 3, 2};
    if (d.vertexCount != 4 || d.indexCount != 6 || !std::equal(idx, idx + 6, kQuad)) {
        return false;
    }
    return same(q[0].position.x, q[1].position.x) && same(q[2].position.x, q[3].position.x) &&
           same(q[0].position.y, q[2].position.y) && same(q[1].position.y, q[3].position.y) &&
           !same(q[0].position.x, q[2].position.x) && !same(q[0].position.y, q[1].position.y);
}

Box quadBox(const SDL_Vertex* q) {
    return {std::min(q[0].position.x, q[2].position.x), std::min(q[0].position.y, q[1].position.y),
            std::max(q[0].position.x, q[2].position.x), std::max(q[0].position.y, q[1].position.y)};
}

// Where a point of an upright quad samples its texture: the corners' coordinates carried along the
// quad's sides (a picture turned in its sheet turns with them).
SDL_FPoint uvAt(const SDL_Vertex* q, float x, float y) {
    const float s = (x - q[0].position.x) / (q[2].position.x - q[0].position.x);
    const float t = (y - q[0].position.y) / (q[1].position.y - q[0].position.y);
    return {q[0].tex_coord.x + s * (q[2].tex_coord.x - q[0].tex_coord.x) + t * (q[1].tex_coord.x - q[0].tex_coord.x),
            q[0].tex_coord.y + s * (q[2].tex_coord.y - q[0].tex_coord.y) + t * (q[1].tex_coord.y - q[0].tex_coord.y)};
}

// The part of its texture an upright quad shows, and the way back from texels to the screen.
struct Part {
    bool ok = false;
    int x = 0, y = 0, w = 0, h = 0; // texels
    float texelX = 0, texelY = 0;    // pixels a texel is wide and high on the screen

    Part(const Draw& d, const SDL_Vertex* q) : q_(q) {
        if (!d.texture) {
            return;
        }
        const float tw = static_cast<float>(d.texture->pixelsWide()), th = static_cast<float>(d.texture->pixelsHigh());
        // Texels per unit of the quad's two sides (s along its top edge, t down its left edge).
        a_ = (q[2].tex_coord.x - q[0].tex_coord.x) * tw, c_ = (q[2].tex_coord.y - q[0].tex_coord.y) * th;
        b_ = (q[1].tex_coord.x - q[0].tex_coord.x) * tw, e_ = (q[1].tex_coord.y - q[0].tex_coord.y) * th;
        // Only a picture upright or turned a quarter in its sheet keeps a rectangle a rectangle.
        const bool straight = std::fabs(c_) < 1e-3f && std::fabs(b_) < 1e-3f;
        const bool turned = std::fabs(a_) < 1e-3f && std::fabs(e_) < 1e-3f;
        det_ = a_ * e_ - b_ * c_;
        if ((!straight && !turned) || std::fabs(det_) < 1e-6f) {
            return;
        }
        float u0 = q[0].tex_coord.x, u1 = u0, v0 = q[0].tex_coord.y, v1 = v0;
        for (int i = 1; i < 4; ++i) {
            u0 = std::min(u0, q[i].tex_coord.x), u1 = std::max(u1, q[i].tex_coord.x);
            v0 = std::min(v0, q[i].tex_coord.y), v1 = std::max(v1, q[i].tex_coord.y);
        }
        x = static_cast<int>(std::lround(u0 * tw)), y = static_cast<int>(std::lround(v0 * th));
        w = static_cast<int>(std::lround(u1 * tw)) - x, h = static_cast<int>(std::lround(v1 * th)) - y;
        ox_ = q[0].tex_coord.x * tw, oy_ = q[0].tex_coord.y * th;
        width_ = q[2].position.x - q[0].position.x, height_ = q[1].position.y - q[0].position.y;
        texelX = std::fabs(width_) / std::hypot(a_, c_), texelY = std::fabs(height_) / std::hypot(b_, e_);
        ok = true;
    }
    /// Texels `in` on the screen: solve texel = origin + s * (a, c) + t * (b, e).
    Box onScreen(const Texture2D::PixelRect& in) const {
        const SDL_FPoint p = at(static_cast<float>(in.x), static_cast<float>(in.y));
        const SDL_FPoint r = at(static_cast<float>(in.x + in.w), static_cast<float>(in.y + in.h));
        return {std::min(p.x, r.x), std::min(p.y, r.y), std::max(p.x, r.x), std::max(p.y, r.y)};
    }

private:
    SDL_FPoint at(float tx, float ty) const {
        const float dx = tx - ox_, dy = ty - oy_;
        const float s = (dx * e_ - b_ * dy) / det_, t = (a_ * dy - c_ * dx) / det_;
        return SDL_FPoint{q_[0].position.x + s * width_, q_[0].position.y + t * height_};
    }
    const SDL_Vertex* q_;
    float a_ = 0, b_ = 0, c_ = 0, e_ = 0, det_ = 0, ox_ = 0, oy_ = 0, width_ = 0, height_ = 0;
};

// The whole pixels that an upright quad surely paints over with opaque colour, or an empty box.
Box opaquePixels(const Draw& d, const SDL_Vertex* q) {
    if (!(d.blend == BlendFunc::normal()) ||
        !std::all_of(q, q + 4, [](const SDL_Vertex& v) { return v.color.a == 255; })) {
        return {};
    }
    Box box = quadBox(q);
    if (d.texture) {
        const Part part(d, q);
        if (!part.ok) {
            return {};
        }
        const Texture2D::PixelRect in = d.texture->opaqueInterior(part.x, part.y, part.w, part.h);
        if (in.empty()) {
            return {};
        }
        // A texel and a pixel in from every side: filtering reads a texel's neighbours, rounding
        // moves an edge by up to a pixel.
        const Box inside = part.onScreen(in);
        box = {inside.x0 + part.texelX + 1, inside.y0 + part.texelY + 1, inside.x1 - part.texelX - 1,
               inside.y1 - part.texelY - 1};
    }
    // Whole pixels only: those a blit or a rasteriser fills whichever way it rounds.
    return {std::ceil(box.x0), std::ceil(box.y0), std::floor(box.x1), std::floor(box.y1)};
}

// What of an upright picture blended normally can show at all: the box of its texels that are not
// wholly transparent, a texel and a pixel wider on every side, within the quad.
Box shownPixels(const Draw& d, const SDL_Vertex* q) {
    const Box whole = quadBox(q);
    if (!d.texture || !(d.blend == BlendFunc::normal())) {
        return whole;
    }
    const Part part(d, q);
    if (!part.ok) {
        return whole;
    }
    const Texture2D::PixelRect in = d.texture->shownBounds(part.x, part.y, part.w, part.h);
    if (in.empty()) {
        return {};
    }
    const Box shown = part.onScreen(in);
    return meet(whole, {std::floor(shown.x0 - part.texelX - 1), std::floor(shown.y0 - part.texelY - 1),
                        std::ceil(shown.x1 + part.texelX + 1), std::ceil(shown.y1 + part.texelY + 1)});
}

// `piece` without `hole`: up to four pieces, whose edges are the piece's own or the hole's.
void cutAround(const Box& piece, const Box& hole, std::vector<Box>& out) {
    const Box h = meet(piece, hole);
    if (h.empty()) {
        out.push_back(piece);
        return;
    }
    if (h.y0 > piece.y0) {
        out.push_back({piece.x0, piece.y0, piece.x1, h.y0});
    }
    if (h.y1 < piece.y1) {
        out.push_back({piece.x0, h.y1, piece.x1, piece.y1});
    }
    if (h.x0 > piece.x0) {
        out.push_back({piece.x0, h.y0, h.x0, h.y1});
    }
    if (h.x1 < piece.x1) {
        out.push_back({h.x1, h.y0, piece.x1, h.y1});
    }
}

struct Verdict {
    enum Kind : unsigned char { Keep, Drop, Pieces } kind = Keep;
    std::size_t first = 0, count = 0; // into the pieces
};
} // namespace

void leaveOut(std::vector<Draw>& draws, std::vector<SDL_Vertex>& vertices, std::vector<int>& indices,
              const std::vector<Clip>& clips, SDL_Rect screenRect, bool cutTextured) {
    const Box screen = boxOf(screenRect);
    // Every frame passes through here: the working lists keep their room from one frame to the next.
    static thread_local std::vector<Box> occluders, pieces, cut, next, holes;
    static thread_local std::vector<Verdict> verdicts;
    static thread_local std::vector<Draw> out;
    occluders.clear();
    pieces.clear();
    verdicts.assign(draws.size(), Verdict{});
    for (std::size_t n = draws.size(); n-- > 0;) {
        const Draw& d = draws[n];
        const SDL_Vertex* q = vertices.data() + d.firstVertex;
        const int* idx = indices.data() + d.firstIndex;
        Box area = screen;
        if (d.clip >= 0 && static_cast<std::size_t>(d.clip) < clips.size() && clips[static_cast<std::size_t>(d.clip)].limits) {
            area = meet(area, boxOf(clips[static_cast<std::size_t>(d.clip)].rect));
        }
        const bool quad = uprightQuad(d, q, idx);
        Box reach;
        if (quad) {
            reach = quadBox(q);
        } else {
            reach = {q[0].position.x, q[0].position.y, q[0].position.x, q[0].position.y};
            for (int i = 1; i < d.vertexCount; ++i) {
                reach = {std::min(reach.x0, q[i].position.x), std::min(reach.y0, q[i].position.y),
                         std::max(reach.x1, q[i].position.x), std::max(reach.y1, q[i].position.y)};
            }
            // A rasteriser may touch the pixel an edge runs through.
            reach = {reach.x0 - 1, reach.y0 - 1, reach.x1 + 1, reach.y1 + 1};
        }
        // On a renderer that draws pieces exactly, a picture's see-through margins are left out too.
        const bool evenColour = quad && sameColour(q[0].color, q[1].color) && sameColour(q[0].color, q[2].color) &&
                                sameColour(q[0].color, q[3].color);
        bool trimmed = false;
        if (cutTextured && evenColour && d.texture) {
            const Box showing = shownPixels(d, q);
            if (showing.area() < 0.9f * reach.area()) {
                reach = showing;
                trimmed = true;
            }
        }
        const Box shown = meet(reach, area);
        if (shown.empty() ||
            std::any_of(occluders.begin(), occluders.end(), [&](const Box& o) { return shown.within(o); })) {
            verdicts[n].kind = Verdict::Drop;
            continue;
        }
        if (evenColour && (!d.texture || cutTextured)) {
            cut.assign(1, reach);
            bool changed = trimmed;
            // The largest first: when the pieces run out, they have gone to what saves most.
            holes.clear();
            for (const Box& o : occluders) {
                if (meet(o, shown).area() >= kLeastCut) {
                    holes.push_back(o);
                }
            }
            std::sort(holes.begin(), holes.end(),
                      [&](const Box& x, const Box& y) { return meet(x, shown).area() > meet(y, shown).area(); });
            for (const Box& o : holes) {
                next.clear();
                for (const Box& piece : cut) {
                    cutAround(piece, o, next);
                }
                if (next.size() > kMostPieces) {
                    break;
                }
                cut.swap(next);
                changed = true;
            }
            if (changed) {
                verdicts[n] = {Verdict::Pieces, pieces.size(), cut.size()};
                pieces.insert(pieces.end(), cut.begin(), cut.end());
            }
        }
        if (quad) {
            const Box mine = meet(opaquePixels(d, q), area);
            if (mine.area() >= kLeastOccluder) {
                if (occluders.size() < kMostOccluders) {
                    occluders.push_back(mine);
                } else {
                    auto smallest = std::min_element(occluders.begin(), occluders.end(),
                                                     [](const Box& x, const Box& y) { return x.area() < y.area(); });
                    if (smallest->area() < mine.area()) {
                        *smallest = mine;
                    }
                }
            }
        }
    }

    static constexpr int kQuad[6] = {0, 1, 3, 0, 3, 2};
    out.clear();
    out.reserve(draws.size() + pieces.size());
    for (std::size_t n = 0; n < draws.size(); ++n) {
        const Verdict& v = verdicts[n];
        if (v.kind == Verdict::Keep) {
            out.push_back(draws[n]);
            continue;
        }
        if (v.kind == Verdict::Drop) {
            continue;
        }
        // The pieces are new quads with the original's colour and the texture coordinates of
        // their corners on it; an edge that was the original's keeps its exact value.
        const SDL_Vertex original[4] = {vertices[static_cast<std::size_t>(draws[n].firstVertex)],
                                        vertices[static_cast<std::size_t>(draws[n].firstVertex) + 1],
                                        vertices[static_cast<std::size_t>(draws[n].firstVertex) + 2],
                                        vertices[static_cast<std::size_t>(draws[n].firstVertex) + 3]};
        for (std::size_t p = v.first; p < v.first + v.count; ++p) {
            const Box& b = pieces[p];
            if (b.empty()) {
                continue;
            }
            Draw piece = draws[n];
            piece.firstVertex = static_cast<int>(vertices.size());
            piece.firstIndex = static_cast<int>(indices.size());
            const SDL_FPoint corners[4] = {{b.x0, b.y0}, {b.x0, b.y1}, {b.x1, b.y0}, {b.x1, b.y1}};
            for (const SDL_FPoint& c : corners) {
                vertices.push_back({c, original[0].color, uvAt(original, c.x, c.y)});
            }
            indices.insert(indices.end(), kQuad, kQuad + 6);
            out.push_back(piece);
        }
    }
    draws.swap(out);
}

} // namespace stage::hidden
