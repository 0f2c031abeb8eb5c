// One frame of the meadow at its busiest: eight cabbages, thirty carrots, the rabbit walking and the
// heads-up display. Measured as the frame update alone and as update plus software drawing, each
// reported as a fraction of the 16.7 ms a frame may take at 60 frames per second. Then the same
// meadow with the collection book open, once with one page and once with all ten (ten rabbits
// idling): only the page in view is drawn, so ten pages should cost about what one does. The
// ratios of each pair, measured in the same run, are printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "AppShell.h"
#include "DataManager.h"
#include "Game.h"
#include "Rabbit.h"
#include "stage/base/Clock.h"
#include "stage/base/Log.h"
#include "stage/base/Random.h"
#include "stage/headless/Headless.h"
#include "stage/io/FileUtils.h"
#include "stage/io/Plist.h"
#include "stage/io/UserDefault.h"
#include "stage/scene/Director.h"
#include "stage/scene/Scene.h"
#include "stage/sdl/SdlHeadless.h"

#include "SecondsReporter.h"

using namespace stage;

namespace {
constexpr double kBudgetSeconds = 1.0 / 60;

// A meadow full of food, the tutorial over, sound on; `round` 2 opens a book of all ten pages.
void startMeadow(bool draw, int round = 1, bool book = false) {
    static const std::string dataDir = [] {
        const auto dir = std::filesystem::temp_directory_path() / "usagi-bench-game";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        return dir.string();
    }();
    Log::setEcho(false);
    auto& fu = FileUtils::getInstance();
    fu.setSearchPaths({std::string(USAGI_BUILD_DIR) + "/Resources", USAGI_RESOURCES_DIR});
    fu.setWritablePath(dataDir);
    UserDefault::getInstance().reload();
    Random::seed(7);
    Headless::reset();
    DataManager::resetInstance();
    AppShell::destroy();
    Plist::writeFile(Value(ValueMap{{"numstart", Value(3)},
                                    {"tutorialstate", Value(9)},
                                    {"currentnum", Value(8)},
                                    {"food2currentnum", Value(30)},
                                    {"exp", Value(book && round == 1 ? 0 : 1000)},
                                    {"round", Value(round)},
                                    {"lastspawntime", Value(2'000'000'000LL)}}),
                     dataDir + "/data.plist");
    if (draw) {
        SdlHeadless::attach(768, 1024);
    } else {
        SdlHeadless::detach();
    }
    AppShell::setFirstSceneFactory([] { return Game::createScene(); });
    Headless::launch(*AppShell::nativeStart(), {{768, 1024}, 1'900'000'000});
    Headless::frames(60);
    if (book) {
        Scene* scene = Director::getInstance()->getStageScene();
        if (auto* game = scene ? dynamic_cast<Game*>(scene->getChildren().front().get()) : nullptr) {
            game->showBookLayer();
        }
        Headless::frames(30);
    }
}

void runFrames(benchmark::State& state, bool draw, int round = 1, bool book = false) {
    startMeadow(draw, round, book);
    for (auto _ : state) {
        Headless::frames(1);
    }
    // Time per frame divided by the frame budget: 1.0 would use the whole 16.7 ms.
    state.counters["budget_fraction"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBudgetSeconds,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    Headless::reset();
    SdlHeadless::detach();
    AppShell::destroy();
}

void BM_MeadowUpdate(benchmark::State& state) {
    runFrames(state, false);
}
void BM_MeadowUpdateAndDraw(benchmark::State& state) {
    runFrames(state, true);
}
void BM_BookOnePageUpdateAndDraw(benchmark::State& state) {
    runFrames(state, true, 1, true);
}
void BM_BookTenPagesUpdateAndDraw(benchmark::State& state) {
    runFrames(state, true, 2, true);
}
} // namespace

BENCHMARK(BM_MeadowUpdate)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_MeadowUpdateAndDraw)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_BookOnePageUpdateAndDraw)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_BookTenPagesUpdateAndDraw)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

namespace {
double ratio(const SecondsReporter& r, const std::string& a, const std::string& b) {
    const auto x = r.seconds_.find(a), y = r.seconds_.find(b);
    return x != r.seconds_.end() && y != r.seconds_.end() && y->second > 0 ? x->second / y->second : 0;
}
} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SecondsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Each against its baseline of the same run: drawing against the update alone, and ten pages
    // of the book against one (only the page in view is drawn, so this should stay near 1).
    std::printf("meadow, update and drawing / update alone: %.1f\n",
                ratio(reporter, "BM_MeadowUpdateAndDraw", "BM_MeadowUpdate"));
    std::printf("book of ten pages / book of one page: %.2f\n",
                ratio(reporter, "BM_BookTenPagesUpdateAndDraw", "BM_BookOnePageUpdateAndDraw"));
    benchmark::Shutdown();
    return 0;
}
