// What a frame leaves out because opaque pictures drawn later cover it: the decisions on a frame's
// draws in pixels (the pictures themselves are compared in the golden tests, drawn both ways).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "stage/render/Texture2D.h"
#include "stage/sdl/HiddenParts.h"

namespace {

using stage::BlendFunc;
using stage::hidden::Clip;
using stage::hidden::Draw;

constexpr SDL_Rect kScreen{0, 0, 400, 800};

struct Frame {
    std::vector<Draw> draws;
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
    std::vector<Clip> clips{Clip{}};

    /// An upright quad over pixels x0..x1, y0..y1 (y down), drawn as drawQuad draws one, with its
    /// texture's part u0..u1, v0..v1; returns its index.
    int quad(float x0, float y0, float x1, float y1, Uint8 alpha, stage::Texture2D* texture = nullptr,
             float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1, int clip = 0,
             BlendFunc blend = BlendFunc::normal()) {
        Draw d;
        d.texture = texture;
        d.blend = blend;
        d.firstVertex = static_cast<int>(vertices.size());
        d.vertexCount = 4;
        d.firstIndex = static_cast<int>(indices.size());
        d.indexCount = 6;
        d.clip = clip;
        const SDL_Color c{200, 100, 50, alpha};
        vertices.push_back({{x0, y0}, c, {u0, v0}});
        vertices.push_back({{x0, y1}, c, {u0, v1}});
        vertices.push_back({{x1, y0}, c, {u1, v0}});
        vertices.push_back({{x1, y1}, c, {u1, v1}});
        for (const int i : {0, 1, 3, 0, 3, 2}) {
            indices.push_back(i);
        }
        draws.push_back(d);
        return static_cast<int>(draws.size()) - 1;
    }
    void leaveOut(bool cutTextured = false) {
        stage::hidden::leaveOut(draws, vertices, indices, clips, kScreen, cutTextured);
    }
    /// Pixel (x, y) counted over the draws left: how many paint it.
    int paints(float x, float y) const {
        int n = 0;
        for (const Draw& d : draws) {
            const SDL_Vertex* q = vertices.data() + d.firstVertex;
            const float x0 = std::min(q[0].position.x, q[2].position.x), x1 = std::max(q[0].position.x, q[2].position.x);
            const float y0 = std::min(q[0].position.y, q[1].position.y), y1 = std::max(q[0].position.y, q[1].position.y);
            n += x + 0.5f > x0 && x + 0.5f < x1 && y + 0.5f > y0 && y + 0.5f < y1;
        }
        return n;
    }
};

stage::RefPtr<stage::Texture2D> picture(int w, int h, int border) {
    // Opaque inside, see-through in a border of `border` pixels (a card with rounded corners).
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w * h * 4), 255);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (x < border || y < border || x >= w - border || y >= h - border) {
                px[static_cast<std::size_t>((y * w + x) * 4 + 3)] = 0;
            }
        }
    }
    return stage::Texture2D::createWithPixels(w, h, px.data());
}

TEST(HiddenParts, ADimUnderAnOpaqueCardIsDrawnOnlyAroundIt) {
    Frame f;
    f.quad(0, 0, 400, 800, 192);        // the dim
    f.quad(50.4f, 100.6f, 350.7f, 600.2f, 255); // the card over it
    f.leaveOut();
    // The card, and the dim in pieces that meet it on whole pixels and never run under it.
    ASSERT_GE(f.draws.size(), 3u);
    for (const auto& [x, y, want] : std::vector<std::tuple<float, float, int>>{
             {10, 10, 1}, {200, 50, 1}, {200, 700, 1}, {20, 300, 1}, {380, 300, 1},
             {200, 300, 1}, {51, 101, 1}, {50, 300, 2}, {349, 300, 1}, {350, 300, 2}}) {
        EXPECT_EQ(f.paints(x, y), want) << x << "," << y;
    }
    // Every piece's edge is the dim's own or a whole pixel.
    for (std::size_t i = 0; i + 1 < f.draws.size(); ++i) {
        const SDL_Vertex* q = f.vertices.data() + f.draws[i].firstVertex;
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(q[c].position.x, std::floor(q[c].position.x));
            EXPECT_EQ(q[c].position.y, std::floor(q[c].position.y));
        }
    }
}

TEST(HiddenParts, OnlyWhatIsSurelyCoveredByWhatComesLaterGoes) {
    struct Case {
        const char* what;
        Uint8 alpha;
        BlendFunc blend;
        bool cardFirst;
        int cardClip;
        bool hidden;
    };
    const BlendFunc add{BlendFunc::Factor::One, BlendFunc::Factor::One};
    for (const Case& c : {Case{"under an opaque card", 255, BlendFunc::normal(), false, 0, true},
                          Case{"over the card", 255, BlendFunc::normal(), true, 0, false},
                          Case{"under a card not quite opaque", 254, BlendFunc::normal(), false, 0, false},
                          Case{"under a card added to what is below", 255, add, false, 0, false},
                          Case{"under a card clipped away from it", 255, BlendFunc::normal(), false, 1, false}}) {
        Frame f;
        f.clips.push_back(Clip{true, {0, 0, 400, 150}});
        const auto card = [&] { f.quad(50, 100, 350, 600, c.alpha, nullptr, 0, 0, 1, 1, c.cardClip, c.blend); };
        if (c.cardFirst) {
            card();
        }
        f.quad(100, 200, 200, 300, 200); // a sprite (see-through: it hides nothing itself)
        if (!c.cardFirst) {
            card();
        }
        f.leaveOut();
        EXPECT_EQ(f.paints(150, 250) == 1, c.hidden) << c.what;
        EXPECT_EQ(f.draws.size(), c.hidden ? 1u : 2u) << c.what;
    }
}

TEST(HiddenParts, APictureHidesItsOpaqueInsideLessATexelAndAPixel) {
    // A 100 x 100 card opaque but for a border of 10, drawn twice its size: its inside covers
    // pixels 20..180, of which 23..177 hide for sure (a texel is two pixels here, and one more).
    auto card = picture(100, 100, 10);
    for (const auto& [x0, hidden] :
         std::vector<std::pair<float, bool>>{{23, true}, {22, false}, {149, true}, {150, false}}) {
        Frame f;
        f.quad(x0, 30, x0 + 28, 60, 200);
        f.quad(0, 0, 200, 200, 255, card.get());
        f.leaveOut();
        EXPECT_EQ(f.draws.size(), hidden ? 1u : 2u) << "a sprite from x " << x0;
    }
}

TEST(HiddenParts, APicturePartlyHiddenIsCutOnlyWhereTheRendererDrawsPiecesAsTheWhole) {
    auto meadow = picture(40, 80, 0);
    for (const bool cut : {false, true}) {
        Frame f;
        f.quad(0, 0, 400, 800, 255, meadow.get(), 0.25f, 0, 0.75f, 1); // the middle half of the picture
        f.quad(100, 200, 300, 600, 255);
        f.leaveOut(cut);
        EXPECT_EQ(f.paints(200, 400), cut ? 1 : 2);
        EXPECT_EQ(f.paints(50, 400), 1);
        if (!cut) {
            continue;
        }
        // Each piece samples the picture where the whole did.
        for (std::size_t i = 0; i + 1 < f.draws.size(); ++i) {
            const SDL_Vertex* q = f.vertices.data() + f.draws[i].firstVertex;
            for (int c = 0; c < 4; ++c) {
                EXPECT_NEAR(q[c].tex_coord.x, 0.25f + 0.5f * q[c].position.x / 400, 1e-6);
                EXPECT_NEAR(q[c].tex_coord.y, q[c].position.y / 800, 1e-6);
            }
        }
    }
}

TEST(HiddenParts, ASeeThroughMarginIsLeftOutWhereTheRendererDrawsPiecesAsTheWhole) {
    // A carrot's frame: 100 x 100 texels, 30 of them see-through on every side, drawn at 2 pixels a
    // texel. What can show lies within 60..140, and a texel and a pixel more: 57..143.
    auto carrot = picture(100, 100, 30);
    struct Case {
        const char* what;
        bool cut;
        BlendFunc blend;
        float x0, x1;
    };
    for (const Case& c : {Case{"on the GPU", true, BlendFunc::normal(), 57, 143},
                          Case{"in software", false, BlendFunc::normal(), 0, 200},
                          Case{"darkening what is below", true, BlendFunc::multiply(), 0, 200}}) {
        Frame f;
        f.quad(0, 0, 200, 200, 255, carrot.get(), 0, 0, 1, 1, 0, c.blend);
        f.leaveOut(c.cut);
        ASSERT_EQ(f.draws.size(), 1u) << c.what;
        const SDL_Vertex* q = f.vertices.data() + f.draws[0].firstVertex;
        EXPECT_EQ(std::min(q[0].position.x, q[2].position.x), c.x0) << c.what;
        EXPECT_EQ(std::max(q[0].position.x, q[2].position.x), c.x1) << c.what;
        EXPECT_EQ(std::min(q[0].position.y, q[1].position.y), c.x0) << c.what;
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(q[i].tex_coord.x, q[i].position.x / 200, 1e-6) << c.what;
        }
    }
    // Nothing of a wholly see-through picture is drawn.
    auto clear = picture(20, 20, 10);
    Frame f;
    f.quad(0, 0, 200, 200, 255, clear.get());
    f.leaveOut(true);
    EXPECT_TRUE(f.draws.empty());
}

TEST(HiddenParts, TheOpaqueInsideOfAPictureIsItsLargestOpaqueRectangle) {
    auto card = picture(60, 40, 5);
    const auto in = card->opaqueInterior(0, 0, 60, 40);
    EXPECT_EQ(in.x, 5);
    EXPECT_EQ(in.y, 5);
    EXPECT_EQ(in.w, 50);
    EXPECT_EQ(in.h, 30);
    const auto part = card->opaqueInterior(0, 0, 20, 20);
    EXPECT_EQ(part.x, 5);
    EXPECT_EQ(part.w, 15);
    EXPECT_TRUE(card->opaqueInterior(0, 0, 5, 40).empty());
    const auto shown = card->shownBounds(0, 0, 30, 40);
    EXPECT_EQ(shown.x, 5);
    EXPECT_EQ(shown.y, 5);
    EXPECT_EQ(shown.w, 25);
    EXPECT_EQ(shown.h, 30);
    EXPECT_TRUE(card->shownBounds(0, 0, 5, 5).empty());
}

} // namespace
