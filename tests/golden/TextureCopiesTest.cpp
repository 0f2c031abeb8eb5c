// A drawn texture keeps one copy of its pixels, the renderer's: the CPU copy goes at the upload, and
// whatever needs the pixels later (a mirrored part, another renderer, a test) reads them back.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "stage/render/Renderer.h"
#include "stage/render/Texture2D.h"
#include "stage/sdl/SdlRenderer.h"

namespace {

using stage::Color4B;
using stage::Texture2D;
using stage::Vertex;

constexpr int kSide = 8;

// Every pixel different, with rows of each kind of alpha: opaque rows 0-3, transparent rows 4-5,
// half-transparent rows 6-7.
std::vector<std::uint8_t> pattern() {
    std::vector<std::uint8_t> px(kSide * kSide * 4);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            std::uint8_t* p = &px[static_cast<std::size_t>(y * kSide + x) * 4];
            p[0] = static_cast<std::uint8_t>(30 * x);
            p[1] = static_cast<std::uint8_t>(30 * y);
            p[2] = static_cast<std::uint8_t>(200 - 10 * x);
            p[3] = y < 4 ? 255 : y < 6 ? 0 : 128;
        }
    }
    return px;
}

std::vector<std::uint8_t> bytesOf(SDL_Surface* s) {
    std::vector<std::uint8_t> out;
    for (int y = 0; y < s->h; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * s->pitch;
        out.insert(out.end(), row, row + s->w * 4);
    }
    return out;
}

// The frame's pixel (x, y) as R, G, B.
std::vector<int> rgbAt(SDL_Surface* s, int x, int y) {
    Uint32 v = 0;
    std::memcpy(&v, static_cast<const std::uint8_t*>(s->pixels) + y * s->pitch + x * 4, 4);
    Uint8 r = 0, g = 0, b = 0, a = 0;
    SDL_GetRGBA(v, s->format, &r, &g, &b, &a);
    return {r, g, b};
}

// The top half of the picture (its opaque rows) over the whole 8 × 4 frame, mirrored left to right
// when asked.
void drawTopHalf(stage::SdlRenderer& r, Texture2D* tex, bool mirrored) {
    const Color4B white{255, 255, 255, 255};
    const float u0 = mirrored ? 1 : 0, u1 = mirrored ? 0 : 1;
    const Vertex q[4] = {{{0, 4}, white, {u0, 0}}, {{0, 0}, white, {u0, 0.5f}}, {{8, 4}, white, {u1, 0}},
                         {{8, 0}, white, {u1, 0.5f}}};
    r.beginFrame({0, 0, 0, 255});
    r.drawQuad(tex, q, stage::BlendFunc::normal());
    r.endFrame();
}

} // namespace

TEST(TextureCopies, ADrawnTextureKeepsOnlyTheRenderersCopyAndStillGivesItsPixels) {
    const std::vector<std::uint8_t> px = pattern();
    const std::size_t before = Texture2D::liveCpuBytes();
    auto tex = Texture2D::createWithPixels(kSide, kSide, px.data());
    ASSERT_TRUE(tex && tex->surface());
    EXPECT_EQ(Texture2D::liveCpuBytes(), before + px.size());

    auto first = stage::SdlRenderer::createOffscreen(kSide, 4, {8, 4});
    ASSERT_TRUE(first);
    drawTopHalf(*first, tex.get(), false);
    EXPECT_EQ(tex->surface(), nullptr) << "the CPU copy outlived the upload";
    EXPECT_EQ(Texture2D::liveCpuBytes(), before);
    EXPECT_EQ(rgbAt(first->offscreenSurface(), 5, 2), (std::vector<int>{150, 60, 150}));

    // What drawing asks of the pixels is still answered, from what was measured at the start.
    using C = Texture2D::Coverage;
    const struct {
        int x, y, w, h;
        C expected;
    } parts[] = {{0, 0, 8, 4, C::Opaque},      {0, 4, 8, 2, C::Transparent}, {0, 6, 8, 2, C::Mixed},
                 {3, 3, 2, 2, C::Mixed},       {7, 5, 1, 1, C::Transparent}, {0, 0, 8, 8, C::Mixed},
                 {2, 7, 3, 1, C::Mixed},       {6, 0, 2, 1, C::Opaque}};
    for (const auto& p : parts) {
        EXPECT_EQ(tex->coverage(p.x, p.y, p.w, p.h), p.expected) << p.x << "," << p.y << " " << p.w << "x" << p.h;
    }

    // The pixels come back exactly, from the renderer's copy.
    SDL_Surface* copy = tex->copyPixels();
    ASSERT_TRUE(copy);
    EXPECT_EQ(bytesOf(copy), px);
    SDL_FreeSurface(copy);

    // A mirrored part is made from the renderer's copy too.
    drawTopHalf(*first, tex.get(), true);
    EXPECT_EQ(rgbAt(first->offscreenSurface(), 5, 2), (std::vector<int>{60, 60, 180}));
    EXPECT_EQ(rgbAt(first->offscreenSurface(), 0, 0), (std::vector<int>{210, 0, 130}));

    // The renderer going away hands the pixels back, and the next renderer draws the same picture.
    first.reset();
    ASSERT_TRUE(tex->surface());
    EXPECT_EQ(bytesOf(tex->surface()), px);
    auto second = stage::SdlRenderer::createOffscreen(kSide, 4, {8, 4});
    ASSERT_TRUE(second);
    drawTopHalf(*second, tex.get(), false);
    EXPECT_EQ(tex->surface(), nullptr);
    EXPECT_EQ(rgbAt(second->offscreenSurface(), 5, 2), (std::vector<int>{150, 60, 150}));
    EXPECT_EQ(rgbAt(second->offscreenSurface(), 7, 3), (std::vector<int>{210, 90, 130}));
}
