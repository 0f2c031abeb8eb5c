#pragma once
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "stage/scene/Scene.h"
#include "stage/sdl/Screenshot.h"
#include "stage/sdl/SdlRenderer.h"

namespace golden {

/// Share of pixels whose channels all lie within 8 of the reference, and the worst difference.
struct Diff {
    double matching = 0;
    int worst = 0;
};

inline Diff compare(SDL_Surface* a, SDL_Surface* b) {
    Diff d;
    long ok = 0;
    for (int y = 0; y < a->h; ++y) {
        for (int x = 0; x < a->w; ++x) {
            const auto* p = static_cast<const std::uint8_t*>(a->pixels) + y * a->pitch + x * 4;
            const auto* q = static_cast<const std::uint8_t*>(b->pixels) + y * b->pitch + x * 4;
            int worst = 0;
            for (int c = 0; c < 4; ++c) {
                worst = std::max(worst, std::abs(p[c] - q[c]));
            }
            d.worst = std::max(d.worst, worst);
            ok += worst <= 8 ? 1 : 0;
        }
    }
    d.matching = static_cast<double>(ok) / (a->w * a->h);
    return d;
}

/// Renders `scene` in software at 768 × 1024, with `overlay` (what the director draws over the scene)
/// when given, and checks it against tests/golden/images/`name` (or, with USAGI_UPDATE_GOLDEN=1,
/// rewrites that picture). The run's own picture is kept in the build directory for a look.
/// `minMatching` is the share of pixels that must lie within 8 of the reference; a picture whose small
/// elements matter (a button, an icon) asks for more than the default.
inline void expectScene(stage::Scene& scene, const std::string& name, stage::Node* overlay = nullptr,
                        double minMatching = 0.995) {
    auto r = stage::SdlRenderer::createOffscreen(768, 1024, {768, 1024});
    ASSERT_TRUE(r);
    r->beginFrame({0, 0, 0, 255});
    scene.visit(*r, stage::AffineTransform::identity(), 255);
    if (overlay) {
        overlay->visit(*r, stage::AffineTransform::identity(), 255);
    }
    r->endFrame();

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
    EXPECT_GE(d.matching, minMatching)
        << name << ": only " << d.matching * 100 << "% of pixels within 8, worst " << d.worst
        << "; this run's picture is " << actualPath;
    SDL_FreeSurface(expected);
    SDL_FreeSurface(actual);
}

} // namespace golden
