#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TempDir.h"

#include "stage/headless/Headless.h"
#include "stage/render/Renderer.h"
#include "stage/render/ScreenMapping.h"
#include "stage/render/Texture2D.h"
#include "stage/scene/Director.h"
#include "stage/scene/LayerColor.h"
#include "stage/scene/Scene.h"
#include "stage/sdl/Screenshot.h"
#include "stage/sdl/SdlHeadless.h"
#include "stage/sdl/SdlRenderer.h"
#include "stage/ui/Scale9Sprite.h"
#include "stage/render/SpriteFrame.h"

namespace {

using stage::BlendFunc;
using stage::Color4B;
using stage::Vertex;

struct Pixel {
    int r, g, b, a;
};

// Through the surface's own format: the offscreen frame is ARGB8888, a captured one RGBA32.
Pixel pixelAt(SDL_Surface* s, int x, int y) {
    Uint32 v = 0;
    std::memcpy(&v, static_cast<const std::uint8_t*>(s->pixels) + y * s->pitch + x * 4, 4);
    Uint8 r = 0, g = 0, b = 0, a = 0;
    SDL_GetRGBA(v, s->format, &r, &g, &b, &a);
    return {r, g, b, a};
}

#define EXPECT_PIXEL(surface, x, y, R, G, B, tol)                                                            \
    do {                                                                                                     \
        const Pixel p_ = pixelAt(surface, x, y);                                                             \
        EXPECT_NEAR(p_.r, R, tol) << "at " << (x) << "," << (y);                                             \
        EXPECT_NEAR(p_.g, G, tol) << "at " << (x) << "," << (y);                                             \
        EXPECT_NEAR(p_.b, B, tol) << "at " << (x) << "," << (y);                                             \
    } while (0)

// A quad in design points (y up) covering [x0, x1] × [y0, y1].
void quad(stage::Renderer& r, stage::Texture2D* tex, float x0, float y0, float x1, float y1, Color4B c,
          BlendFunc blend = BlendFunc::normal()) {
    const Vertex q[4] = {
        {{x0, y1}, c, {0, 0}}, {{x0, y0}, c, {0, 1}}, {{x1, y1}, c, {1, 0}}, {{x1, y0}, c, {1, 1}}};
    r.drawQuad(tex, q, blend);
}

// 8 × 8 texture of four quarters: red, green on top; blue, white below.
stage::RefPtr<stage::Texture2D> checker() {
    std::vector<std::uint8_t> px(8 * 8 * 4);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool left = x < 4, top = y < 4;
            std::uint8_t* p = &px[static_cast<size_t>(y * 8 + x) * 4];
            p[0] = (left == top) ? 255 : 0;
            p[1] = !left ? 255 : 0;
            p[2] = !top ? 255 : 0;
            p[3] = 255;
        }
    }
    return stage::Texture2D::createWithPixels(8, 8, px.data());
}

TEST(ScreenMapping, NoBorderPolicy) {
    struct Case {
        int w, h;
        float scale, visW, visH, originX, originY;
    } cases[] = {
        {768, 1024, 1, 768, 1024, 0, 0},
        {1536, 2048, 2, 768, 1024, 0, 0},
        {1024, 1024, 1024.0f / 768, 768, 768, 0, 128}, // wider than 3:4: top and bottom cut
        {768, 2048, 2, 384, 1024, 192, 0},             // taller: the sides are cut
    };
    for (const Case& c : cases) {
        const auto m = stage::ScreenMapping::noBorder({768, 1024}, c.w, c.h);
        EXPECT_FLOAT_EQ(m.scale, c.scale) << c.w << "x" << c.h;
        EXPECT_NEAR(m.visibleSize.width, c.visW, 1e-3) << c.w << "x" << c.h;
        EXPECT_NEAR(m.visibleSize.height, c.visH, 1e-3) << c.w << "x" << c.h;
        EXPECT_NEAR(m.visibleOrigin.x, c.originX, 1e-3) << c.w << "x" << c.h;
        EXPECT_NEAR(m.visibleOrigin.y, c.originY, 1e-3) << c.w << "x" << c.h;
        // The visible corners land on the screen's corners, and back.
        const auto bottomLeft = m.toPixels(m.visibleOrigin);
        EXPECT_NEAR(bottomLeft.x, 0, 1e-3);
        EXPECT_NEAR(bottomLeft.y, c.h, 1e-3);
        const auto back = m.toDesign({static_cast<float>(c.w), 0});
        EXPECT_NEAR(back.x, m.visibleOrigin.x + m.visibleSize.width, 1e-3);
        EXPECT_NEAR(back.y, m.visibleOrigin.y + m.visibleSize.height, 1e-3);
    }
}

class RendererPixels : public testing::Test {
protected:
    void SetUp() override {
        r = stage::SdlRenderer::createOffscreen(64, 64, {64, 64});
        ASSERT_TRUE(r);
    }
    SDL_Surface* frame() { return r->offscreenSurface(); }
    std::unique_ptr<stage::SdlRenderer> r;
};

TEST_F(RendererPixels, SolidTrianglesWithYUp) {
    r->beginFrame({0, 0, 0, 255});
    quad(*r, nullptr, 0, 0, 64, 32, {255, 0, 0, 255}); // bottom half in design points
    r->endFrame();
    EXPECT_PIXEL(frame(), 10, 50, 255, 0, 0, 0); // bottom rows of the image
    EXPECT_PIXEL(frame(), 10, 10, 0, 0, 0, 0);
}

TEST_F(RendererPixels, TexturedQuadKeepsOrientationAndTint) {
    auto tex = checker();
    r->beginFrame({0, 0, 0, 255});
    quad(*r, tex.get(), 0, 0, 64, 64, {255, 255, 255, 255});
    r->endFrame();
    EXPECT_PIXEL(frame(), 16, 16, 255, 0, 0, 0); // top left: red
    EXPECT_PIXEL(frame(), 48, 16, 0, 255, 0, 0); // top right: green
    EXPECT_PIXEL(frame(), 16, 48, 0, 0, 255, 0); // bottom left: blue
    EXPECT_PIXEL(frame(), 48, 48, 255, 255, 255, 0);

    r->beginFrame({0, 0, 0, 255});
    quad(*r, tex.get(), 0, 0, 64, 64, {128, 128, 128, 255});
    r->endFrame();
    EXPECT_PIXEL(frame(), 48, 48, 128, 128, 128, 2);
}

TEST_F(RendererPixels, AlphaBlending) {
    r->beginFrame({255, 255, 255, 255});
    quad(*r, nullptr, 0, 0, 64, 64, {255, 0, 0, 128});
    auto tex = checker();
    quad(*r, tex.get(), 0, 0, 32, 32, {255, 255, 255, 64});
    r->endFrame();
    EXPECT_PIXEL(frame(), 48, 16, 255, 127, 127, 2);
    // Quarter of the texture's blue over the pinkish background.
    EXPECT_PIXEL(frame(), 8, 56, 191, 95, 159, 3);
}

// Multiply darkens by the source colour whatever the alpha, textured or solid.
TEST_F(RendererPixels, MultiplyBlend) {
    const std::uint8_t gray[4] = {128, 64, 255, 255};
    auto tex = stage::Texture2D::createWithPixels(1, 1, gray);
    r->beginFrame({200, 100, 50, 255});
    quad(*r, tex.get(), 0, 0, 32, 64, {255, 255, 255, 255}, BlendFunc::multiply());
    quad(*r, nullptr, 32, 0, 64, 64, {128, 128, 128, 255}, BlendFunc::multiply());
    r->endFrame();
    EXPECT_PIXEL(frame(), 16, 32, 100, 25, 50, 2);
    EXPECT_PIXEL(frame(), 48, 32, 100, 50, 25, 2);
}

TEST_F(RendererPixels, BatchesByTextureAndBlend) {
    r->setUprightBlits(false); // batching is what the GPU path relies on
    auto a = checker();
    auto b = checker();
    r->beginFrame({0, 0, 0, 255});
    for (int i = 0; i < 100; ++i) {
        quad(*r, a.get(), 0, 0, 8, 8, {255, 255, 255, 255});
    }
    r->endFrame();
    EXPECT_EQ(r->drawCallsLastFrame(), 1);

    r->beginFrame({0, 0, 0, 255});
    quad(*r, a.get(), 0, 0, 8, 8, {255, 255, 255, 255});
    quad(*r, b.get(), 0, 0, 8, 8, {255, 255, 255, 255});
    quad(*r, b.get(), 0, 0, 8, 8, {255, 255, 255, 255}, BlendFunc::multiply());
    quad(*r, b.get(), 0, 0, 8, 8, {255, 255, 255, 255}, BlendFunc::multiply());
    quad(*r, nullptr, 0, 0, 8, 8, {255, 255, 255, 255});
    r->endFrame();
    EXPECT_EQ(r->drawCallsLastFrame(), 4);
}

// In software an upright quad is blitted, with its tint, opacity and mirroring, instead of being
// rasterised: the picture must be the same.
TEST_F(RendererPixels, UprightBlitsMatchTriangles) {
    auto tex = checker();
    auto draw = [&](bool blits) {
        r->setUprightBlits(blits);
        r->beginFrame({10, 20, 30, 255});
        quad(*r, tex.get(), 0, 0, 16, 16, {255, 255, 255, 255});
        quad(*r, tex.get(), 20, 0, 52, 32, {255, 128, 64, 160});
        r->endFrame();
        return frame();
    };
    SDL_Surface* triangles = SDL_DuplicateSurface(draw(false));
    SDL_Surface* blits = SDL_DuplicateSurface(draw(true));
    int differing = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 56; ++x) {
            const auto* p =
                static_cast<const std::uint8_t*>(triangles->pixels) + y * triangles->pitch + x * 4;
            const auto* q = static_cast<const std::uint8_t*>(blits->pixels) + y * blits->pitch + x * 4;
            for (int c = 0; c < 3; ++c) {
                differing += std::abs(p[c] - q[c]) > 12;
            }
        }
    }
    EXPECT_LT(differing, 56 * 32 * 3 / 20) << "blits and triangles disagree on many pixels";
    SDL_FreeSurface(triangles);
    SDL_FreeSurface(blits);
}

// 64 × 64 opaque picture where every pixel differs, to show any pixel drawn wrong.
stage::RefPtr<stage::Texture2D> gradient() {
    std::vector<std::uint8_t> px(64 * 64 * 4);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            std::uint8_t* p = &px[static_cast<size_t>(y * 64 + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 4), p[1] = static_cast<std::uint8_t>(y * 4);
            p[2] = static_cast<std::uint8_t>((x + y) * 2 + 1), p[3] = 255;
        }
    }
    return stage::Texture2D::createWithPixels(64, 64, px.data());
}

long pixelsApart(SDL_Surface* a, SDL_Surface* b, int tolerance) {
    long n = 0;
    for (int y = 0; y < a->h; ++y) {
        for (int x = 0; x < a->w; ++x) {
            const Pixel p = pixelAt(a, x, y), q = pixelAt(b, x, y);
            n += std::abs(p.r - q.r) > tolerance || std::abs(p.g - q.g) > tolerance ||
                 std::abs(p.b - q.b) > tolerance || std::abs(p.a - q.a) > tolerance;
        }
    }
    return n;
}

// The screen's dim is blended by our own loop offscreen: it must be SDL's picture to the last bit,
// inside the clip only.
TEST_F(RendererPixels, BlendedFillsAreTheOnesSdlDraws) {
    auto background = gradient();
    SDL_Surface* twin = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* sdl = SDL_CreateSoftwareRenderer(twin);
    ASSERT_TRUE(sdl);
    auto twinBackground = gradient(); // a texture keeps a copy for one renderer at a time
    SDL_Texture* tex = twinBackground->sdlTexture(sdl);
    const SDL_Color fills[] = {{30, 60, 90, 192}, {250, 5, 128, 77}, {255, 255, 255, 1}, {0, 0, 0, 254}};
    for (const SDL_Color c : fills) {
        r->beginFrame({0, 0, 0, 255});
        quad(*r, background.get(), 0, 0, 64, 64, {255, 255, 255, 255});
        r->pushClip({5, 3, 50, 41}); // pixels 5..55 across, 20..61 down
        quad(*r, nullptr, 0, 0, 64, 64, {c.r, c.g, c.b, c.a});
        r->popClip();
        quad(*r, nullptr, 0, 50, 3, 64, {c.r, c.g, c.b, c.a}); // a fill narrower than four pixels
        r->endFrame();

        SDL_SetRenderDrawBlendMode(sdl, SDL_BLENDMODE_NONE);
        SDL_RenderSetClipRect(sdl, nullptr);
        SDL_RenderCopy(sdl, tex, nullptr, nullptr);
        SDL_SetRenderDrawBlendMode(sdl, SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(sdl, c.r, c.g, c.b, c.a);
        const SDL_Rect clip{5, 20, 50, 41}, corner{0, 0, 3, 14};
        SDL_RenderSetClipRect(sdl, &clip);
        SDL_RenderFillRect(sdl, nullptr);
        SDL_RenderSetClipRect(sdl, nullptr);
        SDL_RenderFillRect(sdl, &corner);
        SDL_RenderFlush(sdl);
        EXPECT_EQ(pixelsApart(frame(), twin, 0), 0) << "alpha " << int(c.a);
    }
    stage::Texture2D::releaseRendererCopies(sdl);
    SDL_DestroyRenderer(sdl);
    SDL_FreeSurface(twin);
}

// Opaque parts are copied without blending, transparent ones skipped, flipped ones drawn from a
// mirrored copy: each must look as if blended the long way by SDL (the triangle path).
TEST_F(RendererPixels, CheapBlitsDrawWhatBlendingWould) {
    auto background = gradient();
    // 16 × 16: opaque left half, a transparent hole in the right half, a fully transparent bottom row band.
    std::vector<std::uint8_t> px(16 * 16 * 4);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            std::uint8_t* p = &px[static_cast<size_t>(y * 16 + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 16), p[1] = 200, p[2] = static_cast<std::uint8_t>(y * 16);
            p[3] = y >= 12 ? 0 : (x >= 10 && y >= 4 && y < 8) ? 0 : (x >= 8 ? 180 : 255);
        }
    }
    auto sprite = stage::Texture2D::createWithPixels(16, 16, px.data());
    const auto part = [](float u0, float v0, float u1, float v1, float x0, float y0, float x1, float y1, Color4B c) {
        return std::array<Vertex, 4>{Vertex{{x0, y1}, c, {u0, v0}}, Vertex{{x0, y0}, c, {u0, v1}},
                                     Vertex{{x1, y1}, c, {u1, v0}}, Vertex{{x1, y0}, c, {u1, v1}}};
    };
    auto draw = [&](bool blits) {
        r->setUprightBlits(blits);
        r->beginFrame({0, 0, 0, 255});
        quad(*r, background.get(), 0, 0, 64, 64, {255, 255, 255, 255});
        const Color4B white{255, 255, 255, 255};
        const std::array<Vertex, 4> parts[] = {
            part(0, 0, 1, 1, 2, 40, 18, 56, white),                  // mixed, full opacity
            part(0, 0, 0.5f, 0.75f, 20, 40, 28, 52, white),          // opaque part, full opacity
            part(0, 0, 0.5f, 0.75f, 30, 40, 38, 52, {255, 255, 255, 100}), // opaque part, see-through
            part(1, 0, 0, 1, 40, 40, 56, 56, white),                 // mirrored left to right
            part(0, 1, 1, 0, 2, 20, 18, 36, {200, 255, 100, 255}),   // upside down, tinted
            part(0, 0.75f, 1, 1, 20, 20, 36, 24, white),             // the transparent band alone
        };
        for (const auto& q : parts) {
            const Vertex v[4] = {q[0], q[1], q[2], q[3]};
            r->drawQuad(sprite.get(), v, BlendFunc::normal());
        }
        r->endFrame();
        return SDL_DuplicateSurface(frame());
    };
    SDL_Surface* slow = draw(false);
    SDL_Surface* fast = draw(true);
    EXPECT_EQ(pixelsApart(fast, slow, 2), 0);
    SDL_FreeSurface(slow);
    SDL_FreeSurface(fast);
}

// Parts that cannot show are not drawn at all: a faded-out picture left in place costs nothing.
TEST_F(RendererPixels, NothingFullyTransparentIsDrawn) {
    auto tex = checker();
    std::vector<std::uint8_t> clear(4 * 4 * 4, 0);
    auto invisible = stage::Texture2D::createWithPixels(4, 4, clear.data());
    r->beginFrame({0, 0, 0, 255});
    quad(*r, tex.get(), 0, 0, 64, 64, {255, 255, 255, 0});
    quad(*r, nullptr, 0, 0, 64, 64, {255, 0, 0, 0});
    quad(*r, invisible.get(), 0, 0, 64, 64, {255, 255, 255, 255});
    r->endFrame();
    EXPECT_EQ(r->drawCallsLastFrame(), 0);
    // Other blends are not judged by alpha: adding black at alpha 0 is still a draw.
    r->beginFrame({0, 0, 0, 255});
    quad(*r, tex.get(), 0, 0, 64, 64, {255, 255, 255, 0}, BlendFunc::multiply());
    r->endFrame();
    EXPECT_EQ(r->drawCallsLastFrame(), 1);
}

// Quads that share an edge meet on the pixel grid wherever the edge falls between pixels.
TEST_F(RendererPixels, NineSliceAtFractionalPointsHasNoSeams) {
    std::vector<std::uint8_t> white(9 * 9 * 4, 255);
    auto frameTex = stage::Texture2D::createWithPixels(9, 9, white.data());
    auto nine = stage::Scale9Sprite::createWithSpriteFrame(stage::SpriteFrame::createWithTexture(frameTex),
                                                           {3, 3, 3, 3});
    ASSERT_TRUE(nine);
    nine->setAnchorPoint({0, 0});
    for (const float offset : {0.0f, 0.3f, 0.5f, 0.7f}) {
        nine->setContentSize({40.6f + offset, 30.3f + offset});
        nine->setPosition(5.3f + offset, 7.7f - offset);
        r->beginFrame({0, 0, 0, 255});
        nine->visit(*r, stage::AffineTransform::identity(), 255);
        r->endFrame();
        long dark = 0;
        for (int y = 64 - 36; y < 64 - 9; ++y) {
            for (int x = 7; x < 45; ++x) {
                dark += pixelAt(frame(), x, y).r != 255;
            }
        }
        EXPECT_EQ(dark, 0) << "offset " << offset;
    }
}

TEST_F(RendererPixels, ClipsKeepOnlyWhatBothAllowAndEndWithTheFrame) {
    auto tex = checker();
    r->beginFrame({0, 0, 0, 255});
    r->pushClip({16, 16, 32, 32}); // the middle, in design points (y up)
    quad(*r, nullptr, 0, 0, 64, 64, {255, 0, 0, 255});
    r->pushClip({0, 0, 32, 64});                             // and the left half: the middle's left half
    quad(*r, tex.get(), 0, 0, 64, 64, {255, 255, 255, 255}); // a blit in software
    r->popClip();
    r->popClip();
    quad(*r, nullptr, 60, 60, 64, 64, {0, 0, 255, 255}); // unclipped again
    r->endFrame();
    EXPECT_PIXEL(frame(), 8, 8, 0, 0, 0, 0);     // outside every clip
    EXPECT_PIXEL(frame(), 40, 32, 255, 0, 0, 0); // middle, right half: only the red
    EXPECT_PIXEL(frame(), 24, 40, 0, 0, 255, 0); // middle, left half: the checker's blue square
    EXPECT_PIXEL(frame(), 10, 32, 0, 0, 0, 0);   // left half but outside the middle
    EXPECT_PIXEL(frame(), 62, 2, 0, 0, 255, 0);  // top right corner after the clips
    EXPECT_EQ(r->clipRect(), nullptr);

    // A frame starts unclipped, whatever the last one left behind.
    r->pushClip({0, 0, 8, 8});
    r->endFrame();
    r->beginFrame({0, 0, 0, 255});
    EXPECT_EQ(r->clipRect(), nullptr);
    quad(*r, nullptr, 0, 0, 64, 64, {255, 255, 255, 255});
    r->endFrame();
    EXPECT_PIXEL(frame(), 40, 8, 255, 255, 255, 0);
}

TEST(RendererMapping, DesignPointsScaleToTheOutput) {
    // A 3:4 design on a screen twice as large: one design point is two pixels.
    auto r = stage::SdlRenderer::createOffscreen(128, 128, {64, 64});
    ASSERT_TRUE(r);
    r->beginFrame({0, 0, 0, 255});
    quad(*r, nullptr, 0, 0, 32, 32, {0, 255, 0, 255});
    r->endFrame();
    EXPECT_PIXEL(r->offscreenSurface(), 60, 70, 0, 255, 0, 0);
    EXPECT_PIXEL(r->offscreenSurface(), 68, 70, 0, 0, 0, 0);
}

TEST(Screenshot, WritesThePngAtomically) {
    auto r = stage::SdlRenderer::createOffscreen(32, 16, {32, 16});
    ASSERT_TRUE(r);
    r->beginFrame({10, 20, 30, 255});
    quad(*r, nullptr, 0, 0, 16, 16, {250, 0, 0, 255});
    r->endFrame();
    TempDir dir;
    const std::string path = dir.path() + "/screenshot_test.png";
    ASSERT_TRUE(stage::Screenshot::save(*r, path));
    SDL_Surface* loaded = IMG_Load(path.c_str());
    ASSERT_NE(loaded, nullptr);
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    ASSERT_EQ(rgba->w, 32);
    ASSERT_EQ(rgba->h, 16);
    EXPECT_PIXEL(rgba, 4, 8, 250, 0, 0, 0);
    EXPECT_PIXEL(rgba, 28, 8, 10, 20, 30, 0);
    SDL_FreeSurface(rgba);
    EXPECT_FALSE(SDL_RWFromFile((path + ".part").c_str(), "rb"));

    // An unwritable target fails without leaving anything behind: no directory can exist beneath a
    // regular file, whoever runs the test.
    const std::string file = dir.path() + "/a-file";
    std::ofstream(file) << "x";
    EXPECT_FALSE(stage::Screenshot::save(*r, file + "/x.png"));
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        left.push_back(e.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"a-file", "screenshot_test.png"}));
}

// The headless path end to end: a run on a half-size screen draws the design canvas scaled by one
// half into the offscreen renderer, and the runner's screenshot command writes it.
TEST(SdlHeadless, ScreenshotsOfAHalfSizeRun) {
    stage::Headless::reset();
    stage::Headless::setUp({{384, 512}, -1});
    ASSERT_TRUE(stage::SdlHeadless::attach(384, 512));
    auto scene = stage::Scene::create();
    scene->addChild(
        stage::LayerColor::create({0, 0, 255, 255}, 384, 512)); // bottom-left quarter of the canvas
    stage::Director::getInstance()->runWithScene(scene);
    stage::Headless::frames(1);

    const std::string path = std::string(USAGI_BUILD_DIR) + "/headless_half.png";
    std::remove(path.c_str());
    ASSERT_TRUE(stage::Headless::screenshot(path));
    SDL_Surface* loaded = IMG_Load(path.c_str());
    ASSERT_NE(loaded, nullptr);
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    EXPECT_EQ(rgba->w, 384);
    EXPECT_EQ(rgba->h, 512);
    EXPECT_PIXEL(rgba, 50, 500, 0, 0, 255, 0); // inside the quarter: 192 × 256 pixels
    EXPECT_PIXEL(rgba, 200, 500, 0, 0, 0, 0);  // right of it
    EXPECT_PIXEL(rgba, 50, 240, 0, 0, 0, 0);   // above it
    SDL_FreeSurface(rgba);

    stage::SdlHeadless::detach();
    EXPECT_FALSE(stage::Headless::screenshot(path));
    stage::Headless::reset();
}

} // namespace
