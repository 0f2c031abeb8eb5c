// Many animated sprites of one sheet, moved and drawn each frame through the engine, against a
// hand-written loop that draws the same quads with raw SDL_RenderGeometry on the same offscreen
// software renderer. The ratio of the two frame times is the engine's overhead.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "stage/base/Random.h"
#include "stage/render/SpriteFrame.h"
#include "stage/render/Texture2D.h"
#include "stage/scene/Node.h"
#include "stage/scene/Sprite.h"
#include "stage/sdl/SdlRenderer.h"

// Counts C++ allocations, to show that a steady frame of the engine allocates nothing. (GCC cannot
// see that the replaced new and delete below pair malloc with free.)
#include "CountingAllocator.h"

namespace {

using namespace stage;

constexpr int kW = 768, kH = 1024;
constexpr float kGravity = 0.5f;

RefPtr<Texture2D> makeSheet() {
    std::vector<std::uint8_t> px(64 * 32 * 4);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
            std::uint8_t* p = &px[static_cast<size_t>((y * 64 + x) * 4)];
            const bool second = x >= 32;
            const int dx = (x % 32) - 16, dy = y - 16;
            const bool inside = dx * dx + dy * dy < 15 * 15;
            p[0] = second ? 90 : 250, p[1] = second ? 200 : 240, p[2] = second ? 250 : 240;
            p[3] = inside ? 255 : 0;
        }
    }
    return Texture2D::createWithPixels(64, 32, px.data());
}

struct Bunny {
    float x, y, vx, vy;
};

// The same motion for both loops: fall, bounce off the floor and the walls.
void step(Bunny& b) {
    b.x += b.vx;
    b.y += b.vy;
    b.vy -= kGravity;
    if (b.x < 0 || b.x > kW) {
        b.vx = -b.vx;
        b.x = b.x < 0 ? 0 : static_cast<float>(kW);
    }
    if (b.y < 0) {
        b.vy = -b.vy * 0.85f;
        b.y = 0;
    }
}

std::vector<Bunny> makeBunnies(int n) {
    Random::seed(7);
    std::vector<Bunny> v(static_cast<size_t>(n));
    for (Bunny& b : v) {
        b = {static_cast<float>(Random::next() % kW), static_cast<float>(Random::next() % kH),
             static_cast<float>(Random::next() % 100) / 10 - 5,
             static_cast<float>(Random::next() % 100) / 10 - 5};
    }
    return v;
}

// range(0): sprites; range(1): their size on screen in pixels (32 = the sheet's frames; 4 makes
// rasterising cheap, so that what the engine adds per sprite shows); range(2): 1 lets the software
// renderer blit upright sprites, 0 draws them as triangles like the raw loop.
void BM_Engine(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const float scale = static_cast<float>(state.range(1)) / 32;
    auto renderer = SdlRenderer::createOffscreen(kW, kH, {kW, kH});
    renderer->setUprightBlits(state.range(2) != 0);
    RefPtr<Texture2D> sheet = makeSheet();
    RefPtr<SpriteFrame> frames[2] = {SpriteFrame::create(sheet, {0, 0, 32, 32}),
                                     SpriteFrame::create(sheet, {32, 0, 32, 32})};
    RefPtr<Node> root = Node::create();
    std::vector<Bunny> bunnies = makeBunnies(n);
    std::vector<Sprite*> sprites;
    for (int i = 0; i < n; ++i) {
        RefPtr<Sprite> s = Sprite::createWithSpriteFrame(frames[i % 2]);
        s->setScale(scale);
        sprites.push_back(s.get());
        root->addChild(s);
    }
    // One frame first, so that the renderer's buffers have grown to the scene.
    renderer->beginFrame({0, 0, 0, 255});
    root->visit(*renderer, AffineTransform::identity(), 255);
    renderer->endFrame();
    const long allocationsBefore = bench::allocations.load();
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            step(bunnies[static_cast<size_t>(i)]);
            sprites[static_cast<size_t>(i)]->setPosition(bunnies[static_cast<size_t>(i)].x,
                                                         bunnies[static_cast<size_t>(i)].y);
        }
        renderer->beginFrame({0, 0, 0, 255});
        root->visit(*renderer, AffineTransform::identity(), 255);
        renderer->endFrame();
    }
    state.counters["draw_calls"] = renderer->drawCallsLastFrame();
    state.counters["allocs_per_frame"] = static_cast<double>(bench::allocations.load() - allocationsBefore) /
                                         static_cast<double>(state.iterations());
}

void BM_RawSdl(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const float half = static_cast<float>(state.range(1)) / 2;
    auto renderer = SdlRenderer::createOffscreen(kW, kH, {kW, kH});
    SDL_Renderer* r = renderer->sdlRenderer();
    RefPtr<Texture2D> sheet = makeSheet();
    SDL_Texture* tex = sheet->sdlTexture(r);
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    std::vector<Bunny> bunnies = makeBunnies(n);
    std::vector<SDL_Vertex> vertices(static_cast<size_t>(n) * 4);
    std::vector<int> indices(static_cast<size_t>(n) * 6);
    for (int i = 0; i < n; ++i) {
        const int b = i * 4;
        const int idx[6] = {b, b + 1, b + 2, b + 2, b + 1, b + 3};
        std::copy(idx, idx + 6, indices.begin() + i * 6);
    }
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            Bunny& b = bunnies[static_cast<size_t>(i)];
            step(b);
            const float u0 = (i % 2) ? 0.5f : 0.0f, u1 = u0 + 0.5f;
            const float x0 = b.x - half, x1 = b.x + half;
            const float y0 = static_cast<float>(kH) - (b.y + half),
                        y1 = static_cast<float>(kH) - (b.y - half);
            const SDL_Color c{255, 255, 255, 255};
            SDL_Vertex* v = &vertices[static_cast<size_t>(i) * 4];
            v[0] = {{x0, y0}, c, {u0, 0}};
            v[1] = {{x0, y1}, c, {u0, 1}};
            v[2] = {{x1, y0}, c, {u1, 0}};
            v[3] = {{x1, y1}, c, {u1, 1}};
        }
        SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderClear(r);
        SDL_RenderGeometry(r, tex, vertices.data(), static_cast<int>(vertices.size()), indices.data(),
                           static_cast<int>(indices.size()));
        SDL_RenderFlush(r);
    }
}

BENCHMARK(BM_Engine)->ArgsProduct({{1000, 10000}, {32, 4}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawSdl)->ArgsProduct({{1000, 10000}, {32, 4}})->Unit(benchmark::kMillisecond);

// Prints each run as usual and keeps the times for the ratio lines at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With --benchmark_repetitions the median stands for the benchmark; it comes after the runs.
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") {
                times[run.run_name.str()] = run.GetAdjustedRealTime();
            }
        }
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Frames of 32-pixel sprites are what the game draws; 4-pixel ones show the engine's own cost.
    for (int px : {32, 4}) {
        for (int n : {1000, 10000}) {
            const std::string suffix = "/" + std::to_string(n) + "/" + std::to_string(px);
            const auto e = reporter.times.find("BM_Engine" + suffix + "/0");
            const auto blit = reporter.times.find("BM_Engine" + suffix + "/1");
            const auto raw = reporter.times.find("BM_RawSdl" + suffix);
            if (e != reporter.times.end() && raw != reporter.times.end() && raw->second > 0) {
                std::printf("bunnymark %5d sprites of %2d px: engine %8.3f ms, raw SDL %8.3f ms, ratio %.3f",
                            n, px, e->second, raw->second, e->second / raw->second);
                if (blit != reporter.times.end()) {
                    std::printf("; with blits %8.3f ms, ratio %.3f", blit->second,
                                blit->second / raw->second);
                }
                std::printf("\n");
            }
        }
    }
    return 0;
}
