// What one frame of each screen of the game costs when drawn in software at 768 × 1024, the way
// headless runs, the golden pictures and a machine without a GPU draw it: the whole frame (input,
// update, actions, drawing), as a fraction of the 16.7 ms a frame may take at 60 frames per second
// and as a ratio to the busy meadow measured in the same run. The baseline is the meadow, the
// screen a player sees most; no screen should cost more than a fifth of the budget or three
// meadows.
//
// Each screen is set up from a save file and the game's own calls, run until it stands as a player
// sees it (windows popped up, stories scrolling), and then measured for a fixed number of frames,
// so that a story never runs out during the measurement. Every repetition sets the screen up anew.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "AppShell.h"
#include "DataManager.h"
#include "Ending.h"
#include "Ending2.h"
#include "Game.h"
#include "Opening.h"
#include "kits/NendIconModule.h"
#include "kits/PlaceholderIconAds.h"
#include "services/RecordingServices.h"
#include "services/Services.h"
#include "stage/base/Log.h"
#include "stage/base/Random.h"
#include "stage/headless/Headless.h"
#include "stage/io/FileUtils.h"
#include "stage/io/Plist.h"
#include "stage/io/TextureArchive.h"
#include "stage/io/UserDefault.h"
#include "stage/scene/Director.h"
#include "stage/scene/Scene.h"
#include "stage/sdl/SdlHeadless.h"
#include "usagi/BuildSettings.h"

using namespace stage;

namespace {
constexpr double kBudgetMs = 1000.0 / 60;
constexpr std::int64_t kEpoch = 1'900'000'000;
constexpr int kMeasuredFrames = 240;
// The aims every screen is held to.
constexpr double kMaxBudgetFraction = 0.20;
constexpr double kMaxMeadows = 3.0;

// Two cross-promotion entries whose pictures are already in the data directory.
constexpr const char* kPromotionDocument = R"({"yarbad": [
    {"imageurl1": "http://127.0.0.1:1/a/one_1.png", "imageurl2": "http://127.0.0.1:1/a/one_2.png",
     "iosurl": "https://example.invalid/one", "iosurlschemes": "jp.example.one"},
    {"imageurl1": "http://127.0.0.1:1/a/two_1.png", "imageurl2": "http://127.0.0.1:1/a/two_2.png",
     "iosurl": "https://example.invalid/two", "iosurlschemes": "jp.example.two"}]})";

std::string dataDir() {
    static const std::string dir = [] {
        const auto d = std::filesystem::temp_directory_path() / "usagi-bench-screens";
        return d.string();
    }();
    return dir;
}

Game* runningGame() {
    Scene* scene = Director::getInstance()->getStageScene();
    return scene && !scene->getChildren().empty() ? dynamic_cast<Game*>(scene->getChildren().front().get())
                                                  : nullptr;
}

// A fresh process as far as the game can tell: an empty data directory holding `save`, the
// build's texture key, a seeded random source, a fixed clock, the desktop's placeholder icons.
void startGame(ValueMap save, std::function<RefPtr<Scene>()> first, bool promotionPictures = false) {
    std::filesystem::remove_all(dataDir());
    std::filesystem::create_directories(dataDir());
    Log::setEcho(false);
    auto& fu = FileUtils::getInstance();
    fu.setSearchPaths({std::string(USAGI_BUILD_DIR) + "/Resources", USAGI_RESOURCES_DIR});
    fu.setWritablePath(dataDir() + "/");
    for (int i = 0; i < 4; ++i) {
        TextureArchive::setKeyPart(i, usagi::settings::kTextureKey[i]);
    }
    UserDefault::getInstance().reload();
    Random::seed(7);
    Headless::reset();
    DataManager::resetInstance();
    AppShell::destroy();
    NendIconModule::reset();
    NendIconModule::setBackend(std::make_unique<usagi::PlaceholderIconAds>());
    usagi::Services::emplace<usagi::RecordingServices>();
    if (promotionPictures) {
        const std::string promo = std::string(USAGI_SOURCE_DIR) + "/assets/promo/";
        for (const char* name : {"one_1.png", "two_1.png"}) {
            std::filesystem::copy_file(promo + "banner_a.png", dataDir() + "/" + name);
        }
        for (const char* name : {"one_2.png", "two_2.png"}) {
            std::filesystem::copy_file(promo + "banner_b.png", dataDir() + "/" + name);
        }
    }
    Plist::writeFile(Value(std::move(save)), dataDir() + "/data.plist");
    SdlHeadless::attach(768, 1024);
    AppShell::setFirstSceneFactory(std::move(first));
    Headless::launch(*AppShell::nativeStart(), {{768, 1024}, kEpoch});
}

RefPtr<Scene> gameScene() {
    return Game::createScene();
}

// The meadow at its busiest: eight cabbages, thirty carrots, the rabbit about, the display.
ValueMap busyMeadow() {
    return {{"numstart", Value(3)},          {"tutorialstate", Value(9)}, {"reviewflg", Value(true)},
            {"currentnum", Value(8)},        {"food2currentnum", Value(30)}, {"exp", Value(1000)},
            {"lastspawntime", Value(2'000'000'000LL)}};
}

struct Screen {
    const char* name;
    std::function<void()> setUp;
};

const std::vector<Screen>& screens() {
    static const std::vector<Screen> all = {
        {"meadow",
         [] {
             startGame(busyMeadow(), gameScene);
             Headless::wait(1.0);
         }},
        {"book",
         [] {
             ValueMap save = busyMeadow();
             save["round"] = Value(2); // every page filled
             startGame(save, gameScene);
             Headless::wait(0.5);
             if (Game* game = runningGame()) {
                 game->showBookLayer();
             }
             Headless::wait(0.5);
         }},
        {"message_window",
         [] {
             // The first start: the first tutorial message pops up over the meadow.
             startGame({{"numstart", Value(1)}}, gameScene);
             Headless::wait(2.0);
         }},
        {"ad_window",
         [] {
             startGame(busyMeadow(), gameScene);
             Headless::wait(0.5);
             Headless::keyBack();
             Headless::wait(1.3);
         }},
        {"promotion_window",
         [] {
             startGame({{"numstart", Value(5)},
                        {"tutorialstate", Value(9)},
                        {"reviewflg", Value(true)},
                        {"exp", Value(3000)}},
                       gameScene, true);
             DataManager::getInstance()->takeInfoDocument(kPromotionDocument);
             DataManager::getInstance()->setYarbAd();
             Headless::wait(1.3);
         }},
        {"ending_screen",
         [] {
             startGame(busyMeadow(), [] { return Ending::createScene(); });
             Headless::wait(0.5);
         }},
        {"ending_story",
         [] {
             // The first picture has faded out and the veil in: the text scrolls for 25 s more.
             startGame(busyMeadow(), [] { return Ending2::createScene(); });
             Headless::wait(6.5);
         }},
        {"opening",
         [] {
             startGame({}, [] { return Opening::createScene(); });
             Headless::wait(1.5);
         }},
    };
    return all;
}

void BM_Screen(benchmark::State& state) {
    const Screen& screen = screens()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(screen.name);
    screen.setUp();
    // USAGI_BENCH_SHOTS=DIR keeps a picture of each screen as measured, to see that it is the one named.
    if (const char* shots = std::getenv("USAGI_BENCH_SHOTS")) {
        Headless::screenshot(std::string(shots) + "/" + screen.name + ".png");
    }
    const std::string layer = Headless::dump()["scene"]["layer"].is_string()
                                  ? Headless::dump()["scene"]["layer"].get<std::string>()
                                  : std::string("none");
    for (auto _ : state) {
        Headless::frames(1);
    }
    // A screen that ended or changed while measured would report another screen's cost.
    const std::string after = Headless::dump()["scene"]["layer"].is_string()
                                  ? Headless::dump()["scene"]["layer"].get<std::string>()
                                  : std::string("none");
    if (after != layer) {
        state.SkipWithError(("the screen changed from " + layer + " to " + after + " while measured").c_str());
    }
    Headless::reset();
    SdlHeadless::detach();
    AppShell::destroy();
    usagi::Services::install(nullptr);
    NendIconModule::reset();
}

// Prints each run as usual and keeps each screen's median for the table at the end.
class ScreenReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) {
                failed = true;
                continue;
            }
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                msPerFrame[run.report_label] = run.GetAdjustedRealTime();
            } else if (run.run_type == Run::RT_Iteration && !msPerFrame.count(run.report_label)) {
                msPerFrame[run.report_label] = run.GetAdjustedRealTime(); // without repetitions
            }
        }
    }
    std::map<std::string, double> msPerFrame;
    bool failed = false;
};

} // namespace

BENCHMARK(BM_Screen)
    ->DenseRange(0, 7)
    ->Iterations(kMeasuredFrames)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ScreenReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto meadow = reporter.msPerFrame.find("meadow");
    std::printf("\nscreens drawn in software at 768 x 1024, median of 3 x %d frames; aims: at most %.0f %% of "
                "the %.1f ms budget, at most %.0f x the meadow\n",
                kMeasuredFrames, kMaxBudgetFraction * 100, kBudgetMs, kMaxMeadows);
    std::printf("%-18s %10s %8s %10s\n", "screen", "ms/frame", "budget", "x meadow");
    int over = 0;
    for (const Screen& screen : screens()) {
        const auto it = reporter.msPerFrame.find(screen.name);
        if (it == reporter.msPerFrame.end()) {
            continue;
        }
        const double fraction = it->second / kBudgetMs;
        const double ratio = meadow != reporter.msPerFrame.end() && meadow->second > 0 ? it->second / meadow->second : 0;
        const bool tooDear = fraction > kMaxBudgetFraction || ratio > kMaxMeadows;
        over += tooDear;
        std::printf("%-18s %10.3f %7.1f%% %10.2f%s\n", screen.name, it->second, fraction * 100, ratio,
                    tooDear ? "  over the aim" : "");
    }
    benchmark::Shutdown();
    return reporter.failed ? 1 : 0;
}
