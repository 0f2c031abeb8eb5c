#pragma once
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "stage/scene/Scene.h"
#include "stage/sdl/Screenshot.h"
#include "stage/sdl/SdlRenderer.h"

namespace golden {

/// The renderer is our own and draws the same pixels on every run; what may vary between machines
/// is the decoding of the JPEG meadows and the rounding of a library's blending, by a few steps of a
/// channel. So a pixel matches when every channel lies within kChannelSlack of the reference, and a
/// picture matches when no more than kStrayPixels do not: a wrong 20 × 20 patch (400 pixels) fails.
inline constexpr int kChannelSlack = 8;
inline constexpr long kStrayPixels = 40;

/// The pixels outside the slack, the worst difference and the box around them.
struct Diff {
    long differing = 0;
    int worst = 0;
    int minX = 0, minY = 0, maxX = -1, maxY = -1;
    bool matches() const { return differing <= kStrayPixels; }
};

/// The pixels of `a` and `b` whose channels differ by more than `slack`.
inline Diff compare(SDL_Surface* a, SDL_Surface* b, int slack = kChannelSlack) {
    Diff d;
    d.minX = a->w;
    d.minY = a->h;
    for (int y = 0; y < a->h; ++y) {
        for (int x = 0; x < a->w; ++x) {
            const auto* p = static_cast<const std::uint8_t*>(a->pixels) + y * a->pitch + x * 4;
            const auto* q = static_cast<const std::uint8_t*>(b->pixels) + y * b->pitch + x * 4;
            int worst = 0;
            for (int c = 0; c < 4; ++c) {
                worst = std::max(worst, std::abs(p[c] - q[c]));
            }
            d.worst = std::max(d.worst, worst);
            if (worst > slack) {
                ++d.differing;
                d.minX = std::min(d.minX, x);
                d.minY = std::min(d.minY, y);
                d.maxX = std::max(d.maxX, x);
                d.maxY = std::max(d.maxY, y);
            }
        }
    }
    return d;
}

/// Like compare(), for pictures of one scene from two different renderers: a pixel of either picture
/// matches when some pixel of the other within `reach` pixels lies within `slack`. A GPU filters a
/// sprite at a fractional position across its edge pixels where the software renderer does not, so
/// edges may move by a pixel; the inside of anything drawn wrongly still differs.
inline Diff compareWithin(SDL_Surface* a, SDL_Surface* b, int slack, int reach) {
    Diff d;
    d.minX = a->w;
    d.minY = a->h;
    auto at = [](SDL_Surface* s, int x, int y) {
        return static_cast<const std::uint8_t*>(s->pixels) + y * s->pitch + x * 4;
    };
    auto nearest = [&](SDL_Surface* from, SDL_Surface* to, int x, int y) {
        const std::uint8_t* p = at(from, x, y);
        int best = 255;
        for (int dy = -reach; dy <= reach; ++dy) {
            for (int dx = -reach; dx <= reach; ++dx) {
                const int qx = x + dx, qy = y + dy;
                if (qx < 0 || qy < 0 || qx >= to->w || qy >= to->h) {
                    continue;
                }
                const std::uint8_t* q = at(to, qx, qy);
                int worst = 0;
                for (int c = 0; c < 4; ++c) {
                    worst = std::max(worst, std::abs(p[c] - q[c]));
                }
                best = std::min(best, worst);
            }
        }
        return best;
    };
    for (int y = 0; y < a->h; ++y) {
        for (int x = 0; x < a->w; ++x) {
            const int worst = std::max(nearest(a, b, x, y), nearest(b, a, x, y));
            d.worst = std::max(d.worst, worst);
            if (worst > slack) {
                ++d.differing;
                d.minX = std::min(d.minX, x);
                d.minY = std::min(d.minY, y);
                d.maxX = std::max(d.maxX, x);
                d.maxY = std::max(d.maxY, y);
            }
        }
    }
    return d;
}

/// `scene` drawn in software on a `width` × `height` screen, with `overlay` (what the director draws over the
/// scene) when given, as an RGBA32 surface the caller frees.
inline SDL_Surface* renderScene(stage::Scene& scene, stage::Node* overlay = nullptr, int width = 768,
                                int height = 1024) {
    auto r = stage::SdlRenderer::createOffscreen(width, height, {768, 1024});
    if (!r) {
        return nullptr;
    }
    r->beginFrame({0, 0, 0, 255});
    scene.visit(*r, stage::AffineTransform::identity(), 255);
    if (overlay) {
        overlay->visit(*r, stage::AffineTransform::identity(), 255);
    }
    r->endFrame();
    return r->captureFrame();
}

/// `scene` (and `overlay`) drawn in software on a `width` × `height` screen, leaving out what is
/// hidden or not; null when no renderer can be made.
inline std::unique_ptr<stage::SdlRenderer> drawOnScreen(stage::Scene& scene, int width, int height,
                                                        stage::Node* overlay, bool leaveOutHidden) {
    auto r = stage::SdlRenderer::createOffscreen(width, height, {768, 1024});
    if (r) {
        r->setLeaveOutHidden(leaveOutHidden);
        r->beginFrame({0, 0, 0, 255});
        scene.visit(*r, stage::AffineTransform::identity(), 255);
        if (overlay) {
            overlay->visit(*r, stage::AffineTransform::identity(), 255);
        }
        r->endFrame();
    }
    return r;
}

/// Renders `scene` in software on a screen of `width` × `height` pixels (the part of the canvas
/// that the no-border view shows there), with `overlay` (what the director draws over the scene)
/// when given, and checks it against tests/golden/images/`name` (or, with USAGI_UPDATE_GOLDEN=1,
/// rewrites that picture) within the tolerance above. The run's own picture is kept in the build
/// directory for a look. The same frame drawn with every hidden part (SdlRenderer::setLeaveOutHidden)
/// must be the same picture to the last bit: leaving out what is covered may never show.
inline void expectSceneOnScreen(stage::Scene& scene, const std::string& name, int width, int height,
                                stage::Node* overlay = nullptr) {
    auto r = drawOnScreen(scene, width, height, overlay, true);
    ASSERT_TRUE(r);
    {
        auto whole = drawOnScreen(scene, width, height, overlay, false);
        ASSERT_TRUE(whole);
        SDL_Surface* a = r->captureFrame();
        SDL_Surface* b = whole->captureFrame();
        const Diff d = compare(a, b, 0);
        EXPECT_EQ(d.differing, 0) << name << ": leaving out the hidden parts changed " << d.differing
                                  << " pixels, worst by " << d.worst << ", within x " << d.minX << "-" << d.maxX
                                  << " and y " << d.minY << "-" << d.maxY << " from the top";
        SDL_FreeSurface(a);
        SDL_FreeSurface(b);
    }

    const std::string golden = std::string(USAGI_SOURCE_DIR) + "/tests/golden/images/" + name;
    if (const char* update = std::getenv("USAGI_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        ASSERT_TRUE(stage::Screenshot::save(*r, golden));
        GTEST_SKIP() << "rewrote " << golden;
    }
    const std::string actualPath = std::string(USAGI_BUILD_DIR) + "/golden_actual_" + name;
    ASSERT_TRUE(stage::Screenshot::save(*r, actualPath));
    SDL_Surface* loaded = IMG_Load(golden.c_str());
    ASSERT_NE(loaded, nullptr) << "missing " << golden << " (USAGI_UPDATE_GOLDEN=1 writes it)";
    SDL_Surface* expected = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    SDL_Surface* actual = r->captureFrame();
    ASSERT_EQ(expected->w, actual->w);
    ASSERT_EQ(expected->h, actual->h);
    const Diff d = compare(expected, actual);
    EXPECT_TRUE(d.matches()) << name << ": " << d.differing << " pixels differ by more than " << kChannelSlack
                             << " (at most " << kStrayPixels << " may), worst " << d.worst << ", within x "
                             << d.minX << "-" << d.maxX << " and y " << d.minY << "-" << d.maxY
                             << " from the top; this run's picture is " << actualPath;
    SDL_FreeSurface(expected);
    SDL_FreeSurface(actual);
}

/// expectSceneOnScreen() on the design's own 768 × 1024 screen.
inline void expectScene(stage::Scene& scene, const std::string& name, stage::Node* overlay = nullptr) {
    expectSceneOnScreen(scene, name, 768, 1024, overlay);
}

} // namespace golden
