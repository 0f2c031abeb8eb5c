// What a label's picture costs to render at the screen sizes the game meets: at one pixel per
// point (the baseline, measured in the same run), and below it, where the text is drawn at a whole
// multiple and averaged down. The recovery label renders once a second in the last minute of pat
// recovery; the ratios printed at the end say what a small window adds to that.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "stage/base/Log.h"
#include "stage/text/TextRenderer.h"

using namespace stage;

namespace {

TextStyle hudStyle() {
    TextStyle s;
    s.fontFile = "/usr/share/fonts/truetype/seto/setofont.ttf";
    s.fontSize = 24;
    s.outlineWidth = 5;
    return s;
}

void renderAt(benchmark::State& state, float scale) {
    const TextStyle style = hudStyle();
    int second = 0;
    for (auto _ : state) {
        // A new text each time, as the label changes: nothing but the fonts is cached.
        const std::string text = "全回復まで " + std::to_string(second++ % 60) + "秒";
        benchmark::DoNotOptimize(TextRenderer::render(text, style, scale));
    }
}

void BM_LabelAtOnePixelPerPoint(benchmark::State& state) {
    renderAt(state, 1.0f);
}
BENCHMARK(BM_LabelAtOnePixelPerPoint)->Unit(benchmark::kMicrosecond);

void BM_LabelInANarrowWindow(benchmark::State& state) {
    renderAt(state, 400.0f / 768.0f);
}
BENCHMARK(BM_LabelInANarrowWindow)->Unit(benchmark::kMicrosecond);

void BM_LabelOnAPhoneOf9By16(benchmark::State& state) {
    renderAt(state, 960.0f / 1024.0f);
}
BENCHMARK(BM_LabelOnAPhoneOf9By16)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's time per iteration so the ratios come from this very run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
                seconds_[run.run_name.function_name] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds_;
};

} // namespace

int main(int argc, char** argv) {
    Log::setEcho(false);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& s = reporter.seconds_;
    const auto base = s.find("BM_LabelAtOnePixelPerPoint");
    if (base != s.end() && base->second > 0) {
        for (const char* name : {"BM_LabelInANarrowWindow", "BM_LabelOnAPhoneOf9By16"}) {
            if (const auto it = s.find(name); it != s.end()) {
                std::printf("%s: %.1f us, %.2fx the label at one pixel per point (%.1f us)\n", name,
                            it->second * 1e6, it->second / base->second, base->second * 1e6);
            }
        }
    }
    benchmark::Shutdown();
    return 0;
}
