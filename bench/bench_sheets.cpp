// Loading a sprite sheet the first time (read, check, decrypt, inflate, parse, upload to a CPU
// texture) against loading it again, which the game does for four sheets on every character it
// makes and which must cost next to nothing. Both are measured in the same run and their ratio is
// printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "SecondsReporter.h"
#include "stage/base/Log.h"
#include "stage/io/FileUtils.h"
#include "stage/io/Image.h"
#include "stage/io/Plist.h"
#include "stage/io/TextureArchive.h"
#include "stage/render/SpriteFrameCache.h"
#include "stage/render/TextureCache.h"

namespace fs = std::filesystem;
using namespace stage;

namespace {

// The same four parts seal the archive in makeSheet and are handed to the reader by installKey; if
// the two differed, the sheet could not be decrypted.
constexpr TextureArchive::Key kKey = {0x1234u, 0x5678u, 0x9abcu, 0xdef0u};
constexpr int kSide = 1024; // a typical rabbit sheet
constexpr int kCell = 128;  // 8 x 8 frames of 124 x 124 with padding

// A sheet shaped like the game's: 64 frames on a 1024 x 1024 archive with soft, compressible art.
std::string makeSheet() {
    // The lambda runs on the first call only. Later calls return the stored path, so both
    // benchmarks load the same files and neither times their making.
    static const std::string plist = [] {
        // The process id keeps two runs at the same time from writing into, or removing, each
        // other's directory.
        const fs::path dir = fs::temp_directory_path() / ("usagi-bench-sheets-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::vector<std::uint8_t> px(static_cast<std::size_t>(kSide) * kSide * 4);
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                // Rows lie one after another at four bytes a pixel: x = 1, y = 2 starts at byte (2
                // * 1024 + 1) * 4 = 8196.
                std::uint8_t* p = &px[(static_cast<std::size_t>(y) * kSide + x) * 4];
                p[0] = static_cast<std::uint8_t>(x / 4);
                p[1] = static_cast<std::uint8_t>(y / 4);
                p[2] = static_cast<std::uint8_t>((x ^ y) & 0xF0);
                // The first two columns and rows of each cell are transparent: x = 128 gives 0, x
                // = 130 gives 255.
                p[3] = (x % kCell < 2 || y % kCell < 2) ? 0 : 255;
            }
        }
        const RefPtr<Image> atlas = Image::createWithPixels(kSide, kSide, std::move(px));
        const std::vector<std::uint8_t> archive = TextureArchive::encode(*atlas, kKey);
        FileUtils::writeFileAtomically((dir / "bench.pvr.ccz").string(), archive.data(), archive.size());
        ValueMap frames;
        for (int i = 0; i < (kSide / kCell) * (kSide / kCell); ++i) {
            // Column and row come from the index, and the 2 steps over the transparent edge: i = 9
            // is column 1, row 1, so its rect is {{130,130},{124,124}}.
            const int x = (i % (kSide / kCell)) * kCell + 2, y = (i / (kSide / kCell)) * kCell + 2;
            char rect[64];
            std::snprintf(rect, sizeof rect, "{{%d,%d},{%d,%d}}", x, y, kCell - 4, kCell - 4);
            frames["frame_" + std::to_string(i) + ".png"] = ValueMap{
                {"frame", rect}, {"offset", "{0,0}"}, {"rotated", false}, {"sourceSize", "{124,124}"}};
        }
        // The texture name must stay the one the archive was written under above.
        const ValueMap root{{"frames", frames},
                            {"metadata", ValueMap{{"format", 2}, {"textureFileName", "bench.pvr.ccz"}}}};
        Plist::writeFile(Value(root), (dir / "bench.plist").string());
        return (dir / "bench.plist").string();
    }();
    return plist;
}

void installKey() {
    for (int i = 0; i < 4; ++i) {
        TextureArchive::setKeyPart(i, kKey[static_cast<std::size_t>(i)]);
    }
}

void BM_SheetFirstLoad(benchmark::State& state) {
    const std::string sheet = makeSheet();
    installKey();
    for (auto _ : state) {
        // Fresh caches in each pass make every load a first one; declared outside the loop, they
        // would turn all but the first into repeats. The frame cache is built on the texture
        // cache, so it comes second and is destroyed first.
        TextureCache textures;
        SpriteFrameCache frames(textures);
        if (!frames.addSpriteFramesWithFile(sheet)) {
            state.SkipWithError("sheet did not load");
            break;
        }
        benchmark::DoNotOptimize(frames.frameCount());
    }
}
BENCHMARK(BM_SheetFirstLoad)->Unit(benchmark::kMillisecond);

void BM_SheetRepeatLoad(benchmark::State& state) {
    const std::string sheet = makeSheet();
    installKey();
    TextureCache textures;
    SpriteFrameCache frames(textures);
    // This load fills the caches before timing starts, so the loop measures repeats alone.
    if (!frames.addSpriteFramesWithFile(sheet)) {
        state.SkipWithError("sheet did not load");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(frames.addSpriteFramesWithFile(sheet));
    }
}
BENCHMARK(BM_SheetRepeatLoad)->Unit(benchmark::kNanosecond);

} // namespace

int main(int argc, char** argv) {
    Log::setEcho(false);
    benchmark::Initialize(&argc, argv);
    SecondsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto first = reporter.seconds_.find("BM_SheetFirstLoad");
    const auto repeat = reporter.seconds_.find("BM_SheetRepeatLoad");
    // A benchmark left out by a filter or ended by an error has no time here, and a zero repeat
    // time cannot be divided by. With 0.02 s and 0.0000002 s the line reads 20.000 ms, 200.0 ns,
    // 100000x.
    if (first != reporter.seconds_.end() && repeat != reporter.seconds_.end() && repeat->second > 0) {
        std::printf("sheet load: first %.3f ms, repeat %.1f ns, first/repeat = %.0fx\n", first->second * 1e3,
                    repeat->second * 1e9, first->second / repeat->second);
    }
    // The plist's parent is the per-process directory, so the archive goes with it.
    fs::remove_all(fs::path(makeSheet()).parent_path());
    benchmark::Shutdown();
    return 0;
}
