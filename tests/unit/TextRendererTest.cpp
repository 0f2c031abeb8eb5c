#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "stage/base/Log.h"
#include "stage/text/TextRenderer.h"

namespace {

using stage::TextHAlign;
using stage::TextRenderer;
using stage::TextStyle;
using stage::TextVAlign;

// An absolute path, so the font does not depend on the search paths. Sizes and ink positions below
// are compared between renders of this one face.
constexpr const char* kFont = "/usr/share/fonts/truetype/seto/setofont.ttf";

TextStyle style(float size = 24) {
    TextStyle s;
    s.fontFile = kFont;
    s.fontSize = size;
    return s;
}

// Starts inside out, with the minimum huge and the maximum at -1, so the first inked pixel
// replaces all four values. A picture without ink keeps these values, which shows as maxX below
// minX. The bounds are inclusive pixel positions.
struct Extent {
    int minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1;
};

// Bounding box of the pixels with any coverage.
Extent inked(const stage::Texture2D& t) {
    Extent e;
    SDL_Surface* s = t.surface();
    for (int y = 0; y < s->h; ++y) {
        for (int x = 0; x < s->w; ++x) {
            // Rows are stepped by pitch, not by width times four, because SDL may pad the end of a
            // row. Offset 3 is the alpha byte, and even the faintest antialiased edge counts as
            // ink.
            if (static_cast<const std::uint8_t*>(s->pixels)[y * s->pitch + x * 4 + 3] > 0) {
                e.minX = std::min(e.minX, x), e.maxX = std::max(e.maxX, x);
                e.minY = std::min(e.minY, y), e.maxY = std::max(e.maxY, y);
            }
        }
    }
    return e;
}

TEST(TextRenderer, SizesFollowTheTextWithoutDimensions) {
    const auto one = TextRenderer::render("親密度", style());
    ASSERT_TRUE(one.texture);
    EXPECT_EQ(one.lineCount, 1);
    // The width from measure() must equal the drawn width exactly, or a layout planned with one
    // would not fit the other. At the default scale one point is one pixel, so the texture has the
    // same numbers.
    EXPECT_EQ(one.contentSize.width, TextRenderer::measure("親密度", style()));
    EXPECT_EQ(one.contentSize.width, one.texture->pixelsWide());
    EXPECT_EQ(one.contentSize.height, one.texture->pixelsHigh());

    const auto two = TextRenderer::render("親密度\n周目", style());
    EXPECT_EQ(two.lineCount, 2);
    // The line height depends on the font and not on the characters, and no extra gap is added
    // between lines, so two lines are exactly twice as high as one.
    EXPECT_EQ(two.contentSize.height, 2 * one.contentSize.height);
}

TEST(TextRenderer, OutlineSurroundsTheTextInItsColour) {
    TextStyle s = style(32);
    s.outlineWidth = 5;
    s.color = {255, 255, 255, 255};
    s.outlineColor = {0, 0, 0, 255};
    const auto plain = TextRenderer::render("SKIP", style(32));
    const auto out = TextRenderer::render("SKIP", s);
    ASSERT_TRUE(out.texture);
    // The outline grows the picture on both sides: 5 points left and 5 right make 10 more in
    // width, and likewise in height.
    EXPECT_EQ(out.contentSize.width, plain.contentSize.width + 10);
    EXPECT_EQ(out.contentSize.height, plain.contentSize.height + 10);

    // Some pixels are the white text, some the opaque black outline; nothing else is opaque.
    int white = 0, black = 0, other = 0;
    SDL_Surface* surf = out.texture->surface();
    for (int y = 0; y < surf->h; ++y) {
        for (int x = 0; x < surf->w; ++x) {
            const auto* p = static_cast<const std::uint8_t*>(surf->pixels) + y * surf->pitch + x * 4;
            // Soft edges mix colour with transparency, so only fully opaque pixels are sorted by
            // colour.
            if (p[3] < 255) {
                continue;
            }
            if (p[0] == 255 && p[1] == 255 && p[2] == 255) {
                ++white;
            } else if (p[0] == 0 && p[1] == 0 && p[2] == 0) {
                ++black;
            } else if (p[0] != p[1] || p[1] != p[2]) {
                // Opaque greys, where a white letter blends into the black outline, have three
                // equal channels and are counted nowhere. Only a tinted pixel lands here.
                ++other;
            }
        }
    }
    EXPECT_GT(white, 100);
    EXPECT_GT(black, 100);
    EXPECT_EQ(other, 0);
}

TEST(TextRenderer, WrapsJapaneseAtTheBoxWidth) {
    TextStyle s = style();
    s.dimensions = {500, 0};
    const std::string text =
        "うさぎをタップすると撫でることができます。撫でると親密度が上がり、うさぎが成長していきます。";
    const auto r = TextRenderer::render(text, s);
    ASSERT_TRUE(r.texture);
    EXPECT_GE(r.lineCount, 2);
    EXPECT_EQ(r.contentSize.width, 500);
    EXPECT_EQ(r.contentSize.height, r.lineCount * (r.contentSize.height / r.lineCount));
    const Extent e = inked(*r.texture);
    EXPECT_LE(e.maxX, 500);
    EXPECT_GT(e.maxX, 350); // the first line is filled up to its last phrase that fits
}

TEST(TextRenderer, AlignsInsideAFixedBox) {
    struct Case {
        TextHAlign h;
        TextVAlign v;
        bool right, bottom, centred;
    } cases[] = {
        {TextHAlign::Left, TextVAlign::Top, false, false, false},
        {TextHAlign::Right, TextVAlign::Bottom, true, true, false},
        {TextHAlign::Center, TextVAlign::Center, false, false, true},
    };
    for (const Case& c : cases) {
        TextStyle s = style();
        s.dimensions = {300, 200};
        s.hAlign = c.h;
        s.vAlign = c.v;
        const auto r = TextRenderer::render("はい", s);
        ASSERT_TRUE(r.texture);
        EXPECT_EQ(r.contentSize.width, 300);
        EXPECT_EQ(r.contentSize.height, 200);
        const Extent e = inked(*r.texture);
        if (c.centred) {
            // The ink is compared with the middle of the 300 by 200 box. The vertical tolerance is
            // wider because glyphs need not fill their line evenly above and below the baseline.
            EXPECT_NEAR((e.minX + e.maxX) / 2.0, 150, 6);
            EXPECT_NEAR((e.minY + e.maxY) / 2.0, 100, 12);
        } else {
            // Compares two truths, so one line checks both directions. Two characters of about 24
            // points right-aligned in 300 start near 252, past 200; left-aligned they start near 0
            // and the comparison must be false.
            EXPECT_EQ(e.minX > 200, c.right);
            EXPECT_EQ(e.minY > 100, c.bottom);
        }
    }
}

TEST(TextRenderer, EmptyTextHasNoTextureButKeepsTheBox) {
    TextStyle s = style();
    s.dimensions = {120, 40};
    const auto r = TextRenderer::render("", s);
    // The texture is null here even though the box has a size, so code that draws a result has to
    // test the texture first.
    EXPECT_FALSE(r.texture);
    EXPECT_EQ(r.contentSize.width, 120);
    EXPECT_EQ(r.contentSize.height, 40);
}

TEST(TextRenderer, MissingFontFallsBackToTheSystemFont) {
    // Emptied first, so the message found below comes from this render and not from an earlier
    // test.
    stage::Log::clear();
    TextStyle s = style();
    s.fontFile = "fonts/no_such_font.ttf";
    const auto r = TextRenderer::render("あ", s);
    EXPECT_TRUE(r.texture);
    EXPECT_TRUE(stage::Log::contains("no_such_font.ttf not found"));
}

} // namespace

namespace {

TEST(TextRenderer, PixelScaleSharpensWithoutChangingTheLayout) {
    TextStyle s = style();
    s.dimensions = {200, 0};
    s.outlineWidth = 2;
    const std::string text = "撫でれる回数は三回まで、五十分で一つ戻ります";
    const auto one = TextRenderer::render(text, s);
    const auto two = TextRenderer::render(text, s, 2.0f);
    ASSERT_TRUE(one.texture);
    ASSERT_TRUE(two.texture);
    // Content size, line count and texture size are in points and must match exactly, as wrapping
    // may not depend on the scale. Only the pixel counts double.
    EXPECT_EQ(two.contentSize, one.contentSize);
    EXPECT_EQ(two.lineCount, one.lineCount);
    EXPECT_EQ(two.textureSize, one.textureSize);
    EXPECT_EQ(two.texture->pixelsWide(), 2 * one.texture->pixelsWide());
    EXPECT_EQ(two.texture->pixelsHigh(), 2 * one.texture->pixelsHigh());
    // The ink covers about the same part of the picture at both scales.
    const Extent e1 = inked(*one.texture), e2 = inked(*two.texture);
    EXPECT_NEAR(e2.maxX / 2.0, e1.maxX, 3);
    EXPECT_NEAR(e2.maxY / 2.0, e1.maxY, 3);
}

} // namespace

namespace {

// The affection label as a narrow desktop window shows it: about half a pixel per point. Two faults
// showed there: the outline, rounded up to whole pixels of a tiny font, swallowed the letters, and
// hinting widened the glyphs past the picture, so the end of the line was cut off.
TEST(TextRenderer, SmallScalesKeepTheOutlineInProportionAndTheWholeLine) {
    TextStyle s = style();
    s.outlineWidth = 5;
    s.color = {255, 255, 255, 255};
    s.outlineColor = {0, 0, 0, 255};
    // Share of the label's ink that is the letters (bright) rather than the outline (dark).
    const auto letterShare = [](const stage::Texture2D& t) {
        SDL_Surface* surf = t.surface();
        long ink = 0, bright = 0;
        for (int y = 0; y < surf->h; ++y) {
            for (int x = 0; x < surf->w; ++x) {
                const auto* p = static_cast<const std::uint8_t*>(surf->pixels) + y * surf->pitch + x * 4;
                // Pixels less than half opaque are left out, so faint edges do not sway the share.
                // The red channel alone tells letter from outline, because one is white and the
                // other black.
                if (p[3] >= 128) {
                    ++ink;
                    bright += p[0] >= 128 ? 1 : 0;
                }
            }
        }
        // A picture without ink gives 0 instead of a division by zero.
        return ink > 0 ? static_cast<double>(bright) / static_cast<double>(ink) : 0.0;
    };
    const std::string text = "親密度   50／100";
    const auto design = TextRenderer::render(text, s);
    ASSERT_TRUE(design.texture);
    const double designShare = letterShare(*design.texture);
    // These scales give the outline of 5 points a fractional width: 2.6 pixels at 0.52, 3.3 at
    // 0.66 and 4.4 at 0.88. Rounding 2.6 up to 3 would already thicken it by about 15 percent.
    for (const float scale : {0.52f, 0.66f, 0.88f}) {
        SCOPED_TRACE(scale);
        const auto small = TextRenderer::render(text, s, scale);
        ASSERT_TRUE(small.texture);
        EXPECT_EQ(small.contentSize, design.contentSize);
        // The tolerance is relative: 6 percent of the full-size share, so a share of 0.50 may move
        // between 0.47 and 0.53.
        EXPECT_NEAR(letterShare(*small.texture), designShare, 0.06 * designShare);
        // The ink ends where it ends at full size, scaled, and never at the picture's edge.
        const Extent full = inked(*design.texture), e = inked(*small.texture);
        SDL_Surface* surf = small.texture->surface();
        int edge = 0; // the most opaque pixel of the last column: a cut glyph leaves a hard edge there
        for (int y = 0; y < surf->h; ++y) {
            edge = std::max<int>(edge, static_cast<const std::uint8_t*>(
                                           surf->pixels)[y * surf->pitch + (surf->w - 1) * 4 + 3]);
        }
        EXPECT_LT(edge, 128);
        // Dividing by the scale turns pixels back into points. The slack is two pixels of the
        // small picture, which is about 3.8 points at 0.52.
        EXPECT_NEAR(e.maxX / scale, full.maxX, 2 / scale);
        EXPECT_NEAR(small.textureSize.width * scale, small.texture->pixelsWide(), 1);
    }
}

} // namespace
