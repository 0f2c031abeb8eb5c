// The software renderer's short cuts, each against what plain blending would have drawn: the
// opaque/transparent verdict it keeps per part of a texture, the quads it leaves out as invisible,
// the tint a blit leaves on a texture, and clips that cover nothing.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "stage/render/Renderer.h"
#include "stage/render/Texture2D.h"
#include "stage/sdl/SdlRenderer.h"

namespace {

using stage::BlendFunc;
using stage::Color4B;
using stage::Vertex;

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

void PrintTo(const Rgb& c, std::ostream* os) {
    *os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// A quad in design points (y up) over [x0, x1] × [y0, y1], showing the texture rows v0..v1 (0 at
// the top of the picture), with a colour for each corner: top left, bottom left, top right, bottom right.
void quad(stage::Renderer& r, stage::Texture2D* tex, float x0, float y0, float x1, float y1, float v0, float v1,
          const Color4B (&c)[4]) {
    const Vertex q[4] = {{{x0, y1}, c[0], {0, v0}}, {{x0, y0}, c[1], {0, v1}}, {{x1, y1}, c[2], {1, v0}},
                         {{x1, y0}, c[3], {1, v1}}};
    r.drawQuad(tex, q, BlendFunc::normal());
}

void quad(stage::Renderer& r, stage::Texture2D* tex, float x0, float y0, float x1, float y1, float v0 = 0,
          float v1 = 1, Color4B c = {255, 255, 255, 255}) {
    const Color4B corners[4] = {c, c, c, c};
    quad(r, tex, x0, y0, x1, y1, v0, v1, corners);
}

// 4 × 8 pixels: the upper and lower halves each one colour and one alpha. Transparent pixels keep a
// colour of their own, which shows only if they are wrongly copied instead of blended.
stage::RefPtr<stage::Texture2D> halves(std::uint8_t topAlpha, std::uint8_t bottomAlpha) {
    std::vector<std::uint8_t> px(4 * 8 * 4);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 4; ++x) {
            std::uint8_t* p = &px[static_cast<size_t>(y * 4 + x) * 4];
            const bool top = y < 4;
            p[0] = top ? 255 : 0;
            p[1] = top ? 0 : 255;
            p[2] = 0;
            p[3] = top ? topAlpha : bottomAlpha;
        }
    }
    return stage::Texture2D::createWithPixels(4, 8, px.data());
}

class SoftwareDrawing : public testing::Test {
protected:
    void SetUp() override {
        r = stage::SdlRenderer::createOffscreen(64, 64, {64, 64});
        ASSERT_TRUE(r);
    }
    // The colour at pixel (x, y) of the frame, top-left origin.
    Rgb at(int x, int y) const {
        SDL_Surface* s = r->offscreenSurface();
        Uint32 v = 0;
        std::memcpy(&v, static_cast<const std::uint8_t*>(s->pixels) + y * s->pitch + x * 4, 4);
        Uint8 cr = 0, cg = 0, cb = 0, ca = 0;
        SDL_GetRGBA(v, s->format, &cr, &cg, &cb, &ca);
        return {cr, cg, cb};
    }
    std::unique_ptr<stage::SdlRenderer> r;
};

TEST_F(SoftwareDrawing, EachPartOfATextureIsJudgedByItsOwnPixels) {
    // Two parts of the same size at the same x, one above the other, drawn in either order.
    struct Case {
        const char* name;
        std::uint8_t topAlpha, bottomAlpha;
        bool bottomFirst;
        Rgb top, bottom; // what shows where each part is drawn over blue
    };
    const Rgb blue{0, 0, 255}, red{255, 0, 0}, green{0, 255, 0};
    const Case cases[] = {
        {"opaque above transparent", 255, 0, false, red, blue},
        {"opaque above transparent, lower first", 255, 0, true, red, blue},
        {"transparent above opaque", 0, 255, false, blue, green},
        {"transparent above opaque, lower first", 0, 255, true, blue, green},
        {"opaque above half see-through", 255, 128, false, red, {0, 128, 127}},
        {"half see-through above opaque, lower first", 128, 255, true, {128, 0, 127}, green},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto tex = halves(c.topAlpha, c.bottomAlpha);
        for (int pass = 0; pass < 2; ++pass) { // the second frame draws from what the first one learned
            SCOPED_TRACE(pass == 0 ? "first frame" : "second frame");
            r->beginFrame({0, 0, 255, 255});
            auto upper = [&] { quad(*r, tex.get(), 0, 32, 32, 64, 0, 0.5f); };
            auto lower = [&] { quad(*r, tex.get(), 32, 32, 64, 64, 0.5f, 1); };
            if (c.bottomFirst) {
                lower();
                upper();
            } else {
                upper();
                lower();
            }
            r->endFrame();
            EXPECT_EQ(at(16, 16), c.top);
            EXPECT_EQ(at(48, 16), c.bottom);
        }
    }
}

TEST_F(SoftwareDrawing, TheKeptVerdictsAreThoseOfEachRectangle) {
    auto tex = halves(255, 0);
    using C = stage::Texture2D::Coverage;
    struct Part {
        int x, y, w, h;
        C coverage;
    };
    // Asked one after another on the same texture: each answer is the rectangle's own.
    const Part parts[] = {
        {0, 0, 4, 4, C::Opaque},      {0, 4, 4, 4, C::Transparent}, {0, 2, 4, 4, C::Mixed},
        {0, 0, 4, 8, C::Mixed},       {0, 0, 2, 4, C::Opaque},      {2, 4, 2, 4, C::Transparent},
        {0, 3, 4, 1, C::Opaque},      {0, 4, 4, 1, C::Transparent}, {0, 0, 4, 4, C::Opaque},
        {0, 8, 4, 4, C::Transparent}, // below the picture: nothing of it
    };
    for (const Part& p : parts) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y) + " " + std::to_string(p.w) + "x" +
                     std::to_string(p.h));
        EXPECT_EQ(tex->coverage(p.x, p.y, p.w, p.h), p.coverage);
    }
    // Alpha 254 is not opaque, alpha 1 not transparent.
    auto almost = halves(254, 1);
    EXPECT_EQ(almost->coverage(0, 0, 4, 4), C::Mixed);
    EXPECT_EQ(almost->coverage(0, 4, 4, 4), C::Mixed);
}

TEST_F(SoftwareDrawing, AQuadWithOnlySomeCornersTransparentIsStillDrawn) {
    const Color4B on{255, 255, 255, 255}, off{255, 255, 255, 0};
    auto white = halves(255, 255);
    struct Case {
        const char* name;
        Color4B corners[4]; // top left, bottom left, top right, bottom right
    };
    const Case cases[] = {
        {"bottom left transparent", {on, off, on, on}},
        {"top right transparent", {on, on, off, on}},
        {"only the top left shows", {on, off, off, off}},
    };
    for (const bool textured : {false, true}) {
        SCOPED_TRACE(textured ? "textured" : "solid");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            r->beginFrame({0, 0, 0, 255});
            quad(*r, textured ? white.get() : nullptr, 0, 0, 64, 64, 0, 0.5f, c.corners);
            r->endFrame();
            EXPECT_EQ(r->drawCallsLastFrame(), 1);
            const Rgb nearTopLeft = at(3, 3);
            EXPECT_GT(nearTopLeft.r, 200) << "the opaque corner shows";
        }
    }
}

TEST_F(SoftwareDrawing, ATintOfABlitIsNotLeftOnTheTextureForTriangles) {
    auto tex = halves(255, 255);
    r->beginFrame({0, 0, 0, 255});
    quad(*r, tex.get(), 0, 32, 32, 64, 0, 0.5f, {128, 128, 128, 255}); // upright: a blit, tinted grey
    // The same texture turned a little: triangles, untinted.
    const Color4B w{255, 255, 255, 255};
    const Vertex turned[4] = {{{36, 60}, w, {0, 0}}, {{34, 36}, w, {0, 0.5f}}, {{62, 62}, w, {1, 0}},
                              {{60, 34}, w, {1, 0.5f}}};
    r->drawQuad(tex.get(), turned, BlendFunc::normal());
    r->endFrame();
    EXPECT_EQ(at(16, 16), (Rgb{128, 0, 0}));
    EXPECT_EQ(at(48, 16), (Rgb{255, 0, 0})) << "the turned copy in its own colour";
    // The software rasteriser takes the corners' colours alone; a GPU renderer multiplies in the
    // texture's own tint as well, so the triangles must have cleared what the blit set.
    Uint8 cr = 0, cg = 0, cb = 0, ca = 0;
    SDL_Texture* copy = tex->sdlTexture(r->sdlRenderer());
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(SDL_GetTextureColorMod(copy, &cr, &cg, &cb), 0);
    ASSERT_EQ(SDL_GetTextureAlphaMod(copy, &ca), 0);
    EXPECT_EQ((Rgb{cr, cg, cb}), (Rgb{255, 255, 255}));
    EXPECT_EQ(ca, 255);
}

TEST_F(SoftwareDrawing, AClipOfNothingDrawsNothing) {
    struct Case {
        const char* name;
        stage::Rect clip; // design points, y up
    };
    const Case cases[] = {
        {"no height", {10, 10, 40, 0}},
        {"no width", {10, 10, 0, 40}},
        {"less than half a pixel high", {10, 10, 40, 0.3f}},
        {"outside the frame", {100, 100, 20, 20}},
    };
    auto tex = halves(255, 255);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool textured : {false, true}) {
            r->beginFrame({0, 0, 0, 255});
            r->pushClip(c.clip);
            quad(*r, textured ? tex.get() : nullptr, 0, 0, 64, 64);
            r->popClip();
            r->endFrame();
            int lit = 0;
            for (int y = 0; y < 64; ++y) {
                for (int x = 0; x < 64; ++x) {
                    lit += at(x, y) == Rgb{0, 0, 0} ? 0 : 1;
                }
            }
            EXPECT_EQ(lit, 0) << (textured ? "textured" : "solid");
        }
    }
}

} // namespace
