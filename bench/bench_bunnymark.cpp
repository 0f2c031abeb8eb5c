// Many animated sprites of one sheet, moved and drawn each frame through the engine, against the
// same work done with SDL directly on the same kind of renderer. The ratio of the two frame times is
// what the engine costs over SDL.
//
// The baseline is the fastest honest way to do the work with SDL alone, measured in the same run:
// the faster of (a) one SDL_RenderGeometry call holding every quad as two triangles in the corner
// order (a, b, c) (a, c, d), the one order in which SDL's software renderer recognises rectangles
// and copies them instead of rasterising triangles, and (b) one SDL_RenderCopyF per sprite. Both
// move the sprites with the same code as the engine's loop and clear the frame first.
//
// Back ends: software (an offscreen ARGB8888 frame, as headless runs and goldens draw) and GL (a
// window with SDL's OpenGL renderer, on the display in DISPLAY or else on an X server of our own
// where Xvfb is installed; Mesa's software GL serves where there is no GPU). GL is left out, with a
// line saying why, where no GL renderer can be had.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "../tests/support/Xvfb.h"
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
enum Backend { kSoftware = 0, kGl = 1 };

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

// The same motion for every loop: fall, bounce off the floor and the walls.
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

// The GL window, made once: its renderer is created per benchmark, without waiting for vsync.
struct GlWindow {
    std::unique_ptr<Xvfb> server;
    SDL_Window* window = nullptr;
    std::string why; // empty when there is a window
};

GlWindow* glMade = nullptr;

GlWindow& glWindow() {
    static GlWindow w = [] {
        GlWindow g;
        if (!std::getenv("DISPLAY")) {
            g.server = std::make_unique<Xvfb>();
            if (!g.server->start()) {
                g.why = "no display and no Xvfb";
                return g;
            }
            setenv("DISPLAY", g.server->display().c_str(), 1);
        }
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            g.why = std::string("no video: ") + SDL_GetError();
            return g;
        }
        g.window = SDL_CreateWindow("bunnymark", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kW, kH,
                                    SDL_WINDOW_OPENGL);
        if (!g.window) {
            g.why = std::string("no GL window: ") + SDL_GetError();
        }
        return g;
    }();
    glMade = &w;
    return w;
}

// The renderer of one benchmark: the engine's, whose SDL renderer the raw loops use too.
std::unique_ptr<SdlRenderer> makeRenderer(benchmark::State& state, Backend backend) {
    if (backend == kSoftware) {
        return SdlRenderer::createOffscreen(kW, kH, {kW, kH});
    }
    GlWindow& g = glWindow();
    std::unique_ptr<SdlRenderer> r = g.window ? SdlRenderer::createForWindow(g.window, {kW, kH}, false) : nullptr;
    SDL_RendererInfo info{};
    if (r && (SDL_GetRendererInfo(r->sdlRenderer(), &info) != 0 || r->isSoftware())) {
        g.why = std::string("the window's renderer is ") + info.name + ", not GL";
        r.reset();
    }
    if (!r) {
        state.SkipWithError(("GL: " + (g.why.empty() ? std::string("no renderer") : g.why)).c_str());
    } else {
        state.SetLabel(info.name);
    }
    return r;
}

// Shows the frame: offscreen, makes SDL finish its queued work; in a window, presents it.
void finishFrame(SdlRenderer& r) {
    if (r.offscreenSurface()) {
        SDL_RenderFlush(r.sdlRenderer());
    } else {
        SDL_RenderPresent(r.sdlRenderer());
    }
}

// range(0): sprites; range(1): their size on screen in pixels (32 = the sheet's frames; 4 makes
// drawing cheap, so that what the engine adds per sprite shows); range(2): the back end.
void BM_Engine(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const float scale = static_cast<float>(state.range(1)) / 32;
    auto renderer = makeRenderer(state, static_cast<Backend>(state.range(2)));
    if (!renderer) {
        return;
    }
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
        renderer->endFrame(); // flushes offscreen, presents in a window
    }
    state.counters["draw_calls"] = renderer->drawCallsLastFrame();
    state.counters["allocs_per_frame"] = static_cast<double>(bench::allocations.load() - allocationsBefore) /
                                         static_cast<double>(state.iterations());
}

// Baseline (a): every quad in one geometry call, in the corner order SDL turns into copies.
void BM_RawGeometry(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const float half = static_cast<float>(state.range(1)) / 2;
    auto renderer = makeRenderer(state, static_cast<Backend>(state.range(2)));
    if (!renderer) {
        return;
    }
    SDL_Renderer* r = renderer->sdlRenderer();
    RefPtr<Texture2D> sheet = makeSheet();
    SDL_Texture* tex = sheet->sdlTexture(r);
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    std::vector<Bunny> bunnies = makeBunnies(n);
    std::vector<SDL_Vertex> vertices(static_cast<size_t>(n) * 4);
    std::vector<int> indices(static_cast<size_t>(n) * 6);
    for (int i = 0; i < n; ++i) {
        // Corners clockwise from the top left: (0, 1, 2) and (0, 2, 3).
        const int b = i * 4;
        const int idx[6] = {b, b + 1, b + 2, b, b + 2, b + 3};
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
            v[1] = {{x1, y0}, c, {u1, 0}};
            v[2] = {{x1, y1}, c, {u1, 1}};
            v[3] = {{x0, y1}, c, {u0, 1}};
        }
        SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderClear(r);
        SDL_RenderGeometry(r, tex, vertices.data(), static_cast<int>(vertices.size()), indices.data(),
                           static_cast<int>(indices.size()));
        finishFrame(*renderer);
    }
}

// Baseline (b): one copy per sprite.
void BM_RawCopy(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const float size = static_cast<float>(state.range(1));
    auto renderer = makeRenderer(state, static_cast<Backend>(state.range(2)));
    if (!renderer) {
        return;
    }
    SDL_Renderer* r = renderer->sdlRenderer();
    RefPtr<Texture2D> sheet = makeSheet();
    SDL_Texture* tex = sheet->sdlTexture(r);
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    std::vector<Bunny> bunnies = makeBunnies(n);
    for (auto _ : state) {
        SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderClear(r);
        for (int i = 0; i < n; ++i) {
            Bunny& b = bunnies[static_cast<size_t>(i)];
            step(b);
            const SDL_Rect src{(i % 2) ? 32 : 0, 0, 32, 32};
            const SDL_FRect dst{b.x - size / 2, static_cast<float>(kH) - (b.y + size / 2), size, size};
            SDL_RenderCopyF(r, tex, &src, &dst);
        }
        finishFrame(*renderer);
    }
}

void args(benchmark::internal::Benchmark* b) {
    // The median of three: the machine may be shared, and one slow stretch must not decide a ratio.
    b->ArgsProduct({{1000, 10000}, {32, 4}, {kSoftware, kGl}})
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true);
}
BENCHMARK(BM_Engine)->Apply(args);
BENCHMARK(BM_RawGeometry)->Apply(args);
BENCHMARK(BM_RawCopy)->Apply(args);

// Prints each run as usual and keeps the times for the ratio lines at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Keyed without the repetition count: "BM_Engine/1000/32/0".
            const std::string key = run.run_name.function_name + "/" + run.run_name.args;
            if (run.error_occurred) {
                skipped[key] = run.error_message;
                continue;
            }
            // With repetitions the median stands for the benchmark; it comes after the runs.
            if (run.run_type == Run::RT_Aggregate ? run.aggregate_name == "median" : !times.count(key)) {
                times[key] = run.GetAdjustedRealTime();
            }
        }
    }
    std::map<std::string, double> times;
    std::map<std::string, std::string> skipped;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Frames of 32-pixel sprites are what the game draws; 4-pixel ones show the engine's own cost.
    for (int backend : {kSoftware, kGl}) {
        const char* name = backend == kSoftware ? "software" : "GL";
        for (int px : {32, 4}) {
            for (int n : {1000, 10000}) {
                const std::string suffix =
                    "/" + std::to_string(n) + "/" + std::to_string(px) + "/" + std::to_string(backend);
                const auto e = reporter.times.find("BM_Engine" + suffix);
                const auto geometry = reporter.times.find("BM_RawGeometry" + suffix);
                const auto copy = reporter.times.find("BM_RawCopy" + suffix);
                if (e == reporter.times.end() || geometry == reporter.times.end() || copy == reporter.times.end()) {
                    const auto why = reporter.skipped.find("BM_Engine" + suffix);
                    std::printf("bunnymark %-8s %5d sprites of %2d px: not measured (%s)\n", name, n, px,
                                why != reporter.skipped.end() ? why->second.c_str() : "filtered out");
                    continue;
                }
                const bool geometryWins = geometry->second <= copy->second;
                const double raw = geometryWins ? geometry->second : copy->second;
                std::printf("bunnymark %-8s %5d sprites of %2d px: engine %8.3f ms, raw SDL %8.3f ms (%s; "
                            "the other %.3f ms), engine / raw %.2f\n",
                            name, n, px, e->second, raw, geometryWins ? "one geometry call" : "a copy per sprite",
                            geometryWins ? copy->second : geometry->second, raw > 0 ? e->second / raw : 0.0);
            }
        }
    }
    // The window and SDL's video go before our X server does.
    if (glMade && glMade->window) {
        SDL_DestroyWindow(glMade->window);
        glMade->window = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    return 0;
}
