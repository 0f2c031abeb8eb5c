#include "stage/sdl/SdlRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "stage/base/Log.h"
#include "stage/render/Texture2D.h"
#include "stage/render/View.h"
#include "stage/scene/Director.h"

namespace stage {

namespace {
// Longest side, in pixels, of a textured triangle the software rasteriser draws correctly (see pushSplit).
constexpr float kMaxTriangleSide = 512.0f;

// The nearest whole pixel, halves upwards, without a call into the maths library: every blit
// rounds six numbers, and for thousands of sprites the calls show. Far-off points are held to a
// range an int can take (NaN goes to 0), so that no conversion overflows.
inline int nearest(float x) {
    constexpr float kFar = 1 << 30;
    const float up = x >= -kFar && x <= kFar ? x + 0.5f : (x > 0 ? kFar : x < 0 ? -kFar : 0.0f);
    const int i = static_cast<int>(up);
    return i - (up < static_cast<float>(i) ? 1 : 0);
}

SDL_BlendFactor sdlFactor(BlendFunc::Factor f) {
    using F = BlendFunc::Factor;
    switch (f) {
    case F::Zero:
        return SDL_BLENDFACTOR_ZERO;
    case F::One:
        return SDL_BLENDFACTOR_ONE;
    case F::SrcColor:
        return SDL_BLENDFACTOR_SRC_COLOR;
    case F::OneMinusSrcColor:
        return SDL_BLENDFACTOR_ONE_MINUS_SRC_COLOR;
    case F::SrcAlpha:
        return SDL_BLENDFACTOR_SRC_ALPHA;
    case F::OneMinusSrcAlpha:
        return SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA;
    case F::DstColor:
        return SDL_BLENDFACTOR_DST_COLOR;
    case F::OneMinusDstColor:
        return SDL_BLENDFACTOR_ONE_MINUS_DST_COLOR;
    }
    return SDL_BLENDFACTOR_ONE;
}
} // namespace

SdlRenderer::SdlRenderer(SDL_Renderer* renderer, SDL_Surface* surface, bool software, Size designSize)
    : renderer_(renderer), surface_(surface), software_(software), uprightBlits_(software), cutPictures_(!software) {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    mapping_ = ScreenMapping::noBorder(designSize, w, h);
    vertices_.reserve(4096);
    indices_.reserve(6144);
    frameClips_.assign(1, hidden::Clip{}); // a frame starts unclipped
}

SdlRenderer::~SdlRenderer() {
    if (captured_) {
        SDL_FreeSurface(captured_);
    }
    Texture2D::releaseRendererCopies(renderer_);
    SDL_DestroyRenderer(renderer_);
    if (surface_) {
        SDL_FreeSurface(surface_);
    }
}

std::unique_ptr<SdlRenderer> SdlRenderer::createForWindow(SDL_Window* window, Size designSize, bool vsync) {
    SDL_Renderer* r =
        SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | (vsync ? SDL_RENDERER_PRESENTVSYNC : 0));
    bool software = false;
    if (!r) {
        Log::write("renderer: no GPU renderer (%s), drawing in software", SDL_GetError());
        r = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!r) {
        Log::write("renderer: cannot create a renderer: %s", SDL_GetError());
        return nullptr;
    }
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(r, &info) == 0) {
        software = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
        Log::write("renderer: %s", info.name);
    }
    return std::unique_ptr<SdlRenderer>(new SdlRenderer(r, nullptr, software, designSize));
}

std::unique_ptr<SdlRenderer> SdlRenderer::createOffscreen(int width, int height, Size designSize) {
    // ARGB8888 is the order SDL's software blitters and fills are written for; in any other
    // order every blended pixel goes through a general, several times slower path.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!s) {
        Log::write("renderer: cannot allocate a %dx%d frame: %s", width, height, SDL_GetError());
        return nullptr;
    }
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(s);
    if (!r) {
        Log::write("renderer: cannot create the software renderer: %s", SDL_GetError());
        SDL_FreeSurface(s);
        return nullptr;
    }
    return std::unique_ptr<SdlRenderer>(new SdlRenderer(r, s, true, designSize));
}

bool SdlRenderer::resizeOffscreen(int width, int height) {
    if (!surface_ || width < 1 || height < 1) {
        return false;
    }
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* r = s ? SDL_CreateSoftwareRenderer(s) : nullptr;
    if (!r) {
        Log::write("renderer: cannot resize the frame to %dx%d: %s", width, height, SDL_GetError());
        if (s) {
            SDL_FreeSurface(s);
        }
        return false;
    }
    // The textures hold copies made for the old renderer; they take their pixels back first.
    Texture2D::releaseRendererCopies(renderer_);
    SDL_DestroyRenderer(renderer_);
    SDL_FreeSurface(surface_);
    if (captured_) {
        SDL_FreeSurface(captured_);
        captured_ = nullptr;
    }
    renderer_ = r;
    surface_ = s;
    mapping_ = ScreenMapping::noBorder(mapping_.design, width, height);
    return true;
}

void SdlRenderer::setOutputSize(int pixelsWide, int pixelsHigh) {
    mapping_ = ScreenMapping::noBorder(mapping_.design, pixelsWide, pixelsHigh);
}

void SdlRenderer::beginFrame(Color4B clear) {
    if (const View* view = followView_ ? Director::getInstance()->getView() : nullptr) {
        const Size frame = view->getFrameSize();
        const int fw = static_cast<int>(std::lround(frame.width)), fh = static_cast<int>(std::lround(frame.height));
        if (surface_ && (fw != surface_->w || fh != surface_->h)) {
            resizeOffscreen(fw, fh);
        }
        // The game may be drawn in part of the output (a window keeps the canvas's shape).
        SDL_Rect area{};
        SDL_RenderGetViewport(renderer_, &area);
        const int w = area.w, h = area.h;
        const Size design = view->getDesignResolutionSize();
        if (w != mapping_.pixelsWide || h != mapping_.pixelsHigh || !(design == mapping_.design)) {
            mapping_ = ScreenMapping::noBorder(design, w, h);
        }
    }
    vertices_.clear();
    indices_.clear();
    batchTexture_ = nullptr;
    drawCalls_ = 0;
    pixels_ = 0;
    frameDraws_.clear();
    frameVertices_.clear();
    frameIndices_.clear();
    frameClips_.assign(1, hidden::Clip{});
    resetClips();
    SDL_RenderSetClipRect(renderer_, nullptr);
    clipApplied_ = false;
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer_, clear.r, clear.g, clear.b, clear.a);
    SDL_RenderClear(renderer_);
}

SDL_BlendMode SdlRenderer::sdlBlendMode(BlendFunc blend) {
    if (blend == BlendFunc::normal()) {
        return SDL_BLENDMODE_BLEND;
    }
    // dst = dst * src colour, the alpha of what is below kept: exactly SDL's modulate mode, which the
    // software renderer supports while it refuses custom modes.
    if (blend == BlendFunc::multiply()) {
        return SDL_BLENDMODE_MOD;
    }
    if (blend == BlendFunc{BlendFunc::Factor::One, BlendFunc::Factor::One}) {
        return SDL_BLENDMODE_ADD;
    }
    if (blend == BlendFunc{BlendFunc::Factor::One, BlendFunc::Factor::Zero}) {
        return SDL_BLENDMODE_NONE;
    }
    const SDL_BlendMode custom = SDL_ComposeCustomBlendMode(
        sdlFactor(blend.src), sdlFactor(blend.dst), SDL_BLENDOPERATION_ADD, SDL_BLENDFACTOR_ONE,
        SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD);
    if (software_) {
        if (!loggedBlendFallback_) {
            Log::write("renderer: blend function %d/%d not available in software, drawn with alpha blending",
                       static_cast<int>(blend.src), static_cast<int>(blend.dst));
            loggedBlendFallback_ = true;
        }
        return SDL_BLENDMODE_BLEND;
    }
    return custom;
}

void SdlRenderer::drawTriangles(Texture2D* texture, const Vertex* vertices, int vertexCount,
                                const int* indices, int indexCount, BlendFunc blend) {
    if (vertexCount <= 0 || indexCount <= 0) {
        return;
    }
    // Blended with alpha 0 at every corner, nothing shows: a faded-out picture left in the tree
    // would otherwise cost a full blit every frame.
    if (blend == BlendFunc::normal() &&
        std::all_of(vertices, vertices + vertexCount, [](const Vertex& v) { return v.color.a == 0; })) {
        return;
    }
    const float s = mapping_.scale;
    const float ox = mapping_.visibleOrigin.x;
    const float top = static_cast<float>(mapping_.pixelsHigh) + mapping_.visibleOrigin.y * s;
    hidden::Draw draw;
    draw.texture = texture;
    draw.blend = blend;
    draw.firstVertex = static_cast<int>(frameVertices_.size());
    draw.vertexCount = vertexCount;
    draw.firstIndex = static_cast<int>(frameIndices_.size());
    draw.indexCount = indexCount;
    draw.clip = static_cast<int>(frameClips_.size()) - 1;
    for (int i = 0; i < vertexCount; ++i) {
        const Vertex& v = vertices[i];
        frameVertices_.push_back(SDL_Vertex{{(v.position.x - ox) * s, top - v.position.y * s},
                                            {v.color.r, v.color.g, v.color.b, v.color.a},
                                            {v.uv.x, v.uv.y}});
    }
    frameIndices_.insert(frameIndices_.end(), indices, indices + indexCount);
    frameDraws_.push_back(draw);
}

void SdlRenderer::submit(Texture2D* texture, const SDL_Vertex* vertices, int vertexCount, const int* indices,
                         int indexCount, BlendFunc blend) {
    // Opaque pixels at full opacity replace what is below whether blended or not; without blending a
    // GPU need not read the frame back for each of them (the meadow's picture is a whole screen).
    if (!uprightBlits_ && vertexCount == 4 && blend == BlendFunc::normal() &&
        std::all_of(vertices, vertices + 4, [](const SDL_Vertex& v) { return v.color.a == 255; })) {
        bool opaque = texture == nullptr;
        if (texture) {
            float u0 = vertices[0].tex_coord.x, u1 = u0, v0 = vertices[0].tex_coord.y, v1 = v0;
            for (int i = 1; i < 4; ++i) {
                u0 = std::min(u0, vertices[i].tex_coord.x), u1 = std::max(u1, vertices[i].tex_coord.x);
                v0 = std::min(v0, vertices[i].tex_coord.y), v1 = std::max(v1, vertices[i].tex_coord.y);
            }
            const float w = static_cast<float>(texture->pixelsWide()), h = static_cast<float>(texture->pixelsHigh());
            // Filtering at the part's edge reads a texel beyond it: that one must be opaque too.
            const int x0 = static_cast<int>(std::floor(u0 * w)) - 1, y0 = static_cast<int>(std::floor(v0 * h)) - 1;
            const int x1 = static_cast<int>(std::ceil(u1 * w)) + 1, y1 = static_cast<int>(std::ceil(v1 * h)) + 1;
            opaque = texture->coverage(x0, y0, x1 - x0, y1 - y0) == Texture2D::Coverage::Opaque;
        }
        if (opaque) {
            blend = BlendFunc{BlendFunc::Factor::One, BlendFunc::Factor::Zero};
        }
    }
    if (texture != batchTexture_ || !(blend == batchBlend_)) {
        flush();
        batchTexture_ = texture;
        batchBlend_ = blend;
    }
    const int base = static_cast<int>(vertices_.size());
    // Copied in place (the buffers only grow, so a steady scene allocates nothing), keeping the
    // extent of the call for the big-triangle check below.
    vertices_.insert(vertices_.end(), vertices, vertices + vertexCount);
    SDL_Vertex* out = vertices_.data() + base;
    float minX = out[0].position.x, maxX = minX, minY = out[0].position.y, maxY = minY;
    for (int i = 1; i < vertexCount; ++i) {
        minX = std::min(minX, out[i].position.x), maxX = std::max(maxX, out[i].position.x);
        minY = std::min(minY, out[i].position.y), maxY = std::max(maxY, out[i].position.y);
    }
    // The software rasteriser fills triangles pixel by pixel; an upright quad is a plain blit there,
    // many times faster (the meadow costs 50 ms a frame as triangles and under 4 ms as blits).
    if (uprightBlits_ && vertexCount == 4 && indexCount == 6 &&
        (texture ? blitQuad(texture, out, blend) : fillQuad(out, blend))) {
        vertices_.resize(static_cast<size_t>(base));
        return;
    }
    // What triangles cover: their area, cut to the clip as their box is.
    double area = 0;
    for (int i = 0; i + 2 < indexCount; i += 3) {
        const SDL_FPoint a = out[indices[i]].position, b = out[indices[i + 1]].position, c = out[indices[i + 2]].position;
        area += std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
    }
    const double boxArea = static_cast<double>(maxX - minX) * (maxY - minY);
    if (boxArea > 0) {
        const SDL_Rect box{static_cast<int>(std::floor(minX)), static_cast<int>(std::floor(minY)),
                           static_cast<int>(std::ceil(maxX) - std::floor(minX)),
                           static_cast<int>(std::ceil(maxY) - std::floor(minY))};
        pixels_ += area * std::min(1.0, clippedArea(box) / std::max(1.0, static_cast<double>(box.w) * box.h));
    }
    // Only a call whose vertices span more than the limit can hold a triangle that needs cutting;
    // sprites never do, so they skip the per-triangle test.
    if (software_ && texture && (maxX - minX > kMaxTriangleSide || maxY - minY > kMaxTriangleSide)) {
        for (int i = 0; i + 2 < indexCount; i += 3) {
            pushSplit(base + indices[i], base + indices[i + 1], base + indices[i + 2]);
        }
        return;
    }
    const size_t first = indices_.size();
    indices_.resize(first + static_cast<size_t>(indexCount));
    int* dst = indices_.data() + first;
    for (int i = 0; i < indexCount; ++i) {
        dst[i] = base + indices[i];
    }
}

double SdlRenderer::clippedArea(SDL_Rect rect) const {
    SDL_Rect limit{0, 0, mapping_.pixelsWide, mapping_.pixelsHigh};
    if (clipApplied_ && !SDL_IntersectRect(&limit, &appliedClip_, &limit)) {
        return 0;
    }
    SDL_Rect shown{};
    return SDL_IntersectRect(&rect, &limit, &shown) ? static_cast<double>(shown.w) * shown.h : 0.0;
}

// Draws the quad (top-left, bottom-left, top-right, bottom-right corners, in pixels) as a blit when
// it is upright, evenly tinted and shows an upright part of its texture; false when it is not.
bool SdlRenderer::blitQuad(Texture2D* texture, const SDL_Vertex* q, BlendFunc blend) {
    auto same = [](float a, float b) { return std::fabs(a - b) < 1e-3f; };
    auto sameColor = [](SDL_Color a, SDL_Color b) {
        return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
    };
    const bool upright = same(q[0].position.x, q[1].position.x) && same(q[2].position.x, q[3].position.x) &&
                         same(q[0].position.y, q[2].position.y) && same(q[1].position.y, q[3].position.y);
    const bool uprightUv =
        same(q[0].tex_coord.x, q[1].tex_coord.x) && same(q[2].tex_coord.x, q[3].tex_coord.x) &&
        same(q[0].tex_coord.y, q[2].tex_coord.y) && same(q[1].tex_coord.y, q[3].tex_coord.y);
    if (!upright || !uprightUv || !sameColor(q[0].color, q[1].color) || !sameColor(q[0].color, q[2].color) ||
        !sameColor(q[0].color, q[3].color)) {
        return false;
    }
    const float w = static_cast<float>(texture->pixelsWide()), h = static_cast<float>(texture->pixelsHigh());
    const float u0 = std::min(q[0].tex_coord.x, q[2].tex_coord.x),
                u1 = std::max(q[0].tex_coord.x, q[2].tex_coord.x);
    const float v0 = std::min(q[0].tex_coord.y, q[1].tex_coord.y),
                v1 = std::max(q[0].tex_coord.y, q[1].tex_coord.y);
    const SDL_Rect src{nearest(u0 * w), nearest(v0 * h), nearest((u1 - u0) * w), nearest((v1 - v0) * h)};
    const float x0 = q[0].position.x, x1 = q[2].position.x, y0 = q[0].position.y, y1 = q[1].position.y;
    if (src.w <= 0 || src.h <= 0 || same(x0, x1) || same(y0, y1)) {
        return false;
    }
    const SDL_Rect dst = snapped(x0, y0, x1, y1);
    if (dst.w <= 0 || dst.h <= 0) {
        return true; // narrower than a pixel once on the pixel grid: covers nothing
    }
    SDL_BlendMode mode = sdlBlendMode(blend);
    if (blend == BlendFunc::normal()) {
        const Texture2D::Coverage coverage = texture->coverage(src.x, src.y, src.w, src.h);
        if (coverage == Texture2D::Coverage::Transparent) {
            return true;
        }
        // Opaque pixels drawn at full opacity replace what is below: a copy, several times cheaper
        // than blending and the same picture.
        if (coverage == Texture2D::Coverage::Opaque && q[0].color.a == 255) {
            mode = SDL_BLENDMODE_NONE;
        }
    }
    // Picture corners that land mirrored on screen become a flip of the blit.
    int flip = SDL_FLIP_NONE;
    if ((x1 < x0) != (q[2].tex_coord.x < q[0].tex_coord.x)) {
        flip |= SDL_FLIP_HORIZONTAL;
    }
    if ((y1 < y0) != (q[1].tex_coord.y < q[0].tex_coord.y)) {
        flip |= SDL_FLIP_VERTICAL;
    }
    flush();
    SDL_Texture* tex = texture->sdlTexture(renderer_);
    SDL_Rect from = src;
    if (tex && flip != SDL_FLIP_NONE && software_) {
        if (SDL_Texture* mirrored = texture->mirroredPart(renderer_, src.x, src.y, src.w, src.h,
                                                          flip & SDL_FLIP_HORIZONTAL, flip & SDL_FLIP_VERTICAL)) {
            tex = mirrored;
            from = {0, 0, src.w, src.h};
            flip = SDL_FLIP_NONE;
        }
    }
    if (!tex) {
        return true; // nothing can be drawn; the upload has logged why
    }
    pixels_ += clippedArea(dst);
    SDL_SetTextureBlendMode(tex, mode);
    SDL_SetTextureColorMod(tex, q[0].color.r, q[0].color.g, q[0].color.b);
    SDL_SetTextureAlphaMod(tex, q[0].color.a);
    // SDL takes the unflipped copy through its plain blitters; a flipped one through a slower path.
    const int failed = flip == SDL_FLIP_NONE
                           ? SDL_RenderCopy(renderer_, tex, &from, &dst)
                           : SDL_RenderCopyEx(renderer_, tex, &from, &dst, 0.0, nullptr,
                                              static_cast<SDL_RendererFlip>(flip));
    if (failed != 0) {
        Log::write("renderer: blit failed: %s", SDL_GetError());
    }
    ++drawCalls_;
    return true;
}

// Corners rounded to the pixel grid one edge at a time, so that quads sharing an edge (the nine
// parts of a frame, tiles) meet without a gap or an overlap, wherever they fall between pixels.
SDL_Rect SdlRenderer::snapped(float x0, float y0, float x1, float y1) {
    const int left = nearest(std::min(x0, x1)), right = nearest(std::max(x0, x1));
    const int top = nearest(std::min(y0, y1)), bottom = nearest(std::max(y0, y1));
    return {left, top, right - left, bottom - top};
}

// A solid, evenly coloured upright quad (the dimming and flashing sprites cover the whole screen) as
// one rectangle fill; false when it is not one.
bool SdlRenderer::fillQuad(const SDL_Vertex* q, BlendFunc blend) {
    auto same = [](float a, float b) { return std::fabs(a - b) < 1e-3f; };
    auto sameColor = [](SDL_Color a, SDL_Color b) {
        return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
    };
    const bool upright = same(q[0].position.x, q[1].position.x) && same(q[2].position.x, q[3].position.x) &&
                         same(q[0].position.y, q[2].position.y) && same(q[1].position.y, q[3].position.y);
    if (!upright || !sameColor(q[0].color, q[1].color) || !sameColor(q[0].color, q[2].color) ||
        !sameColor(q[0].color, q[3].color)) {
        return false;
    }
    const float x0 = q[0].position.x, x1 = q[2].position.x, y0 = q[0].position.y, y1 = q[1].position.y;
    if (same(x0, x1) || same(y0, y1)) {
        return true; // covers nothing
    }
    const SDL_Rect rect = snapped(x0, y0, x1, y1);
    if (rect.w <= 0 || rect.h <= 0) {
        return true;
    }
    flush();
    pixels_ += clippedArea(rect);
    const bool opaque = blend == BlendFunc::normal() && q[0].color.a == 255;
    if (!opaque && blend == BlendFunc::normal() && surface_ && blendFill(rect, q[0].color)) {
        ++drawCalls_;
        return true;
    }
    SDL_SetRenderDrawBlendMode(renderer_, opaque ? SDL_BLENDMODE_NONE : sdlBlendMode(blend));
    SDL_SetRenderDrawColor(renderer_, q[0].color.r, q[0].color.g, q[0].color.b, q[0].color.a);
    if (SDL_RenderFillRect(renderer_, &rect) != 0) {
        Log::write("renderer: fill failed: %s", SDL_GetError());
    }
    ++drawCalls_;
    return true;
}

// Dimming the whole screen is the one large blended fill the game draws, and SDL's general fill
// costs several times a copy of the frame. Here it is done four pixels at a time with the same
// arithmetic as SDL's: each channel is what is below times (255 - alpha) / 255 plus the colour
// times alpha / 255, both rounded down, so the picture is the one SDL would draw.
bool SdlRenderer::blendFill(SDL_Rect rect, SDL_Color color) {
    SDL_Rect clip{0, 0, surface_->w, surface_->h};
    if (SDL_RenderIsClipEnabled(renderer_)) {
        SDL_Rect set{};
        SDL_RenderGetClipRect(renderer_, &set);
        if (!SDL_IntersectRect(&clip, &set, &clip)) {
            return true;
        }
    }
    SDL_Rect area{};
    if (!SDL_IntersectRect(&rect, &clip, &area)) {
        return true;
    }
    if (SDL_BYTEORDER != SDL_LIL_ENDIAN || surface_->format->format != SDL_PIXELFORMAT_ARGB8888 ||
        SDL_MUSTLOCK(surface_) || SDL_RenderFlush(renderer_) != 0) {
        return false;
    }
    const std::uint16_t keep = static_cast<std::uint16_t>(255 - color.a);
    // x / 255 rounded down, exact for every product of two channel values (up to 255 * 255).
    auto div255 = [](unsigned x) { return (x + 1 + (x >> 8)) >> 8; };
    // Memory order of an ARGB8888 pixel on a little-endian machine: blue, green, red, alpha.
    const std::uint16_t add[4] = {static_cast<std::uint16_t>(div255(color.b * color.a)),
                                  static_cast<std::uint16_t>(div255(color.g * color.a)),
                                  static_cast<std::uint16_t>(div255(color.r * color.a)), color.a};
    auto blendOne = [&](std::uint8_t* px) {
        for (int c = 0; c < 4; ++c) {
            px[c] = static_cast<std::uint8_t>(div255(px[c] * keep) + add[c]);
        }
    };
    for (int y = area.y; y < area.y + area.h; ++y) {
        std::uint8_t* row = static_cast<std::uint8_t*>(surface_->pixels) +
                            static_cast<std::ptrdiff_t>(y) * surface_->pitch + static_cast<std::ptrdiff_t>(area.x) * 4;
        int x = 0;
#if defined(__SSE2__) && SDL_BYTEORDER == SDL_LIL_ENDIAN
        const __m128i zero = _mm_setzero_si128();
        const __m128i keep16 = _mm_set1_epi16(static_cast<short>(keep));
        const __m128i one = _mm_set1_epi16(1);
        const __m128i add16 = _mm_set_epi16(static_cast<short>(add[3]), static_cast<short>(add[2]),
                                            static_cast<short>(add[1]), static_cast<short>(add[0]),
                                            static_cast<short>(add[3]), static_cast<short>(add[2]),
                                            static_cast<short>(add[1]), static_cast<short>(add[0]));
        auto blendHalf = [&](__m128i v) {
            v = _mm_mullo_epi16(v, keep16);
            v = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(v, one), _mm_srli_epi16(v, 8)), 8);
            return _mm_add_epi16(v, add16);
        };
        for (; x + 4 <= area.w; x += 4) {
            auto* at = reinterpret_cast<__m128i*>(row + static_cast<std::ptrdiff_t>(x) * 4);
            const __m128i px = _mm_loadu_si128(at);
            _mm_storeu_si128(at, _mm_packus_epi16(blendHalf(_mm_unpacklo_epi8(px, zero)),
                                                  blendHalf(_mm_unpackhi_epi8(px, zero))));
        }
#endif
        for (; x < area.w; ++x) {
            blendOne(row + static_cast<std::ptrdiff_t>(x) * 4);
        }
    }
    return true;
}

void SdlRenderer::pushSplit(int a, int b, int c) {
    constexpr float kMaxSide = kMaxTriangleSide;
    auto side = [this](int i, int j) {
        const SDL_FPoint p = vertices_[static_cast<size_t>(i)].position;
        const SDL_FPoint q = vertices_[static_cast<size_t>(j)].position;
        return std::max(std::fabs(p.x - q.x), std::fabs(p.y - q.y));
    };
    if (side(a, b) <= kMaxSide && side(b, c) <= kMaxSide && side(c, a) <= kMaxSide) {
        indices_.push_back(a);
        indices_.push_back(b);
        indices_.push_back(c);
        return;
    }
    auto mid = [this](int i, int j) {
        const SDL_Vertex p = vertices_[static_cast<size_t>(i)];
        const SDL_Vertex q = vertices_[static_cast<size_t>(j)];
        auto half = [](Uint8 x, Uint8 y) { return static_cast<Uint8>((x + y + 1) / 2); };
        vertices_.push_back(
            SDL_Vertex{{(p.position.x + q.position.x) / 2, (p.position.y + q.position.y) / 2},
                       {half(p.color.r, q.color.r), half(p.color.g, q.color.g), half(p.color.b, q.color.b),
                        half(p.color.a, q.color.a)},
                       {(p.tex_coord.x + q.tex_coord.x) / 2, (p.tex_coord.y + q.tex_coord.y) / 2}});
        return static_cast<int>(vertices_.size()) - 1;
    };
    const int ab = mid(a, b), bc = mid(b, c), ca = mid(c, a);
    pushSplit(a, ab, ca);
    pushSplit(ab, b, bc);
    pushSplit(ca, bc, c);
    pushSplit(ab, bc, ca);
}

void SdlRenderer::flush() {
    if (indices_.empty()) {
        return;
    }
    const SDL_BlendMode mode = sdlBlendMode(batchBlend_);
    SDL_Texture* tex = nullptr;
    if (batchTexture_) {
        tex = batchTexture_->sdlTexture(renderer_);
        if (tex) {
            // Triangles carry their own tint: whatever a blit left on the texture goes.
            SDL_SetTextureBlendMode(tex, mode);
            SDL_SetTextureColorMod(tex, 255, 255, 255);
            SDL_SetTextureAlphaMod(tex, 255);
        }
    }
    // A texture that could not be uploaded is skipped rather than drawn as a solid block.
    if (tex || !batchTexture_) {
        SDL_SetRenderDrawBlendMode(renderer_, mode);
        if (SDL_RenderGeometry(renderer_, tex, vertices_.data(), static_cast<int>(vertices_.size()),
                               indices_.data(), static_cast<int>(indices_.size())) != 0) {
            Log::write("renderer: draw failed: %s", SDL_GetError());
        }
        ++drawCalls_;
    }
    vertices_.clear();
    indices_.clear();
}

void SdlRenderer::clipChanged() {
    // Kept with the frame's calls and set when they are drawn.
    hidden::Clip out;
    if (const Rect* clip = clipRect()) {
        // Design y grows upwards, pixels downwards: the rectangle's top edge is its max y.
        const Vec2 topLeft = mapping_.toPixels({clip->minX(), clip->maxY()});
        const Vec2 bottomRight = mapping_.toPixels({clip->maxX(), clip->minY()});
        const int x0 = static_cast<int>(std::lround(topLeft.x)), y0 = static_cast<int>(std::lround(topLeft.y));
        const int x1 = static_cast<int>(std::lround(bottomRight.x)),
                  y1 = static_cast<int>(std::lround(bottomRight.y));
        // SDL takes an empty rectangle as "no clip"; a clip of nothing must still draw nothing.
        out.limits = true;
        out.rect = x1 > x0 && y1 > y0 ? SDL_Rect{x0, y0, x1 - x0, y1 - y0} : SDL_Rect{-2, -2, 1, 1};
    }
    frameClips_.push_back(out);
}

void SdlRenderer::drawFrame() {
    // Drawing is relative to the game's part of the output, which the mapping is made for.
    const int w = mapping_.pixelsWide, h = mapping_.pixelsHigh;
    if (leaveOutHidden_) {
        hidden::leaveOut(frameDraws_, frameVertices_, frameIndices_, frameClips_, {0, 0, w, h}, cutPictures_);
    }
    int clip = 0;
    for (const hidden::Draw& d : frameDraws_) {
        if (d.clip != clip) {
            flush(); // what is queued was drawn under the old clip
            clip = d.clip;
            const hidden::Clip& c = frameClips_[static_cast<size_t>(clip)];
            clipApplied_ = c.limits;
            appliedClip_ = c.rect;
            SDL_RenderSetClipRect(renderer_, c.limits ? &c.rect : nullptr);
        }
        submit(d.texture, frameVertices_.data() + d.firstVertex, d.vertexCount, frameIndices_.data() + d.firstIndex,
               d.indexCount, d.blend);
    }
    flush();
    frameDraws_.clear();
    setCoverageLastFrame(w > 0 && h > 0 ? pixels_ / (static_cast<double>(w) * h) : 0.0);
}

void SdlRenderer::endFrame() {
    drawFrame();
    batchTexture_ = nullptr;
    lastDrawCalls_ = drawCalls_;
    if (surface_) {
        SDL_RenderFlush(renderer_);
        return;
    }
    if (captureNext_) {
        captureNext_ = false;
        if (captured_) {
            SDL_FreeSurface(captured_);
        }
        captured_ = readPixels();
    }
    SDL_RenderPresent(renderer_);
}

SDL_Surface* SdlRenderer::readPixels() const {
    // Without a rectangle SDL reads the viewport: the game's picture, without the window's bars.
    SDL_Rect area{};
    SDL_RenderGetViewport(renderer_, &area);
    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, area.w, area.h, 32, SDL_PIXELFORMAT_RGBA32);
    if (!out) {
        return nullptr;
    }
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGBA32, out->pixels, out->pitch) != 0) {
        Log::write("renderer: cannot read the frame: %s", SDL_GetError());
        SDL_FreeSurface(out);
        return nullptr;
    }
    return out;
}

SDL_Surface* SdlRenderer::captureFrame() const {
    if (surface_) {
        return SDL_ConvertSurfaceFormat(surface_, SDL_PIXELFORMAT_RGBA32, 0);
    }
    return captured_ ? SDL_ConvertSurfaceFormat(captured_, SDL_PIXELFORMAT_RGBA32, 0) : nullptr;
}

} // namespace stage
