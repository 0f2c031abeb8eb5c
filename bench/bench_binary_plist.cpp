// What the structure check of binary property lists costs: parsing a sheet-sized binary document
// (check included) is the baseline; against it, the check alone on that document, and the refusal
// of a 100,000-level document (800 KB) and of a 203-byte one whose shared references describe a
// tree of 2^41 objects. The ratios to the baseline are printed at the end, and the time of reading a
// save holding an array of 200,000 items against one of 2,000: about 100 when reading is linear.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "../tests/support/BinaryPlistBuilder.h"
#include "SecondsReporter.h"
#include "stage/base/Log.h"
#include "stage/io/BinaryPlist.h"
#include "stage/io/Plist.h"

using namespace stage;

namespace {

// A sheet like the game's largest: 64 frames of four entries each, in binary form.
const std::string& sheet() {
    static const std::string bin = [] {
        ValueMap frames;
        for (int i = 0; i < 64; ++i) {
            ValueMap frame;
            frame["frame"] = Value("{{" + std::to_string(i * 2) + ",2},{124,124}}");
            frame["offset"] = Value("{0,0}");
            frame["rotated"] = Value(false);
            frame["sourceSize"] = Value("{124,124}");
            frames["frame_" + std::to_string(i) + ".png"] = Value(std::move(frame));
        }
        ValueMap root;
        root["frames"] = Value(std::move(frames));
        root["metadata"] = Value(ValueMap{{"format", Value(2)}, {"textureFileName", Value("x.pvr.ccz")}});
        return Plist::toBinary(Value(std::move(root)));
    }();
    return bin;
}

const std::uint8_t* bytes(const std::string& s) {
    return reinterpret_cast<const std::uint8_t*>(s.data());
}

void BM_ParseSheet(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(Plist::parse(bytes(sheet()), sheet().size()));
    }
}
BENCHMARK(BM_ParseSheet)->Unit(benchmark::kMicrosecond);

void BM_CheckSheet(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(BinaryPlist::structureFault(bytes(sheet()), sheet().size(), Plist::kMaxDepth));
    }
}
BENCHMARK(BM_CheckSheet)->Unit(benchmark::kMicrosecond);

void BM_RefuseDeep(benchmark::State& state) {
    const std::string doc = bplist::nested(100'000);
    for (auto _ : state) {
        if (Plist::parse(bytes(doc), doc.size())) {
            state.SkipWithError("the deep document was read");
            break;
        }
    }
}
BENCHMARK(BM_RefuseDeep)->Unit(benchmark::kMicrosecond);

void BM_RefuseShared(benchmark::State& state) {
    const std::string doc = bplist::shared(40);
    for (auto _ : state) {
        if (Plist::parse(bytes(doc), doc.size())) {
            state.SkipWithError("the shared document was read");
            break;
        }
    }
}
BENCHMARK(BM_RefuseShared)->Unit(benchmark::kMicrosecond);

// A save as the game writes it, in binary form, holding an array of `items` under a key it does not
// use.
const std::string& saveWithArray(std::size_t items) {
    static std::map<std::size_t, std::string> made;
    std::string& bin = made[items];
    if (bin.empty()) {
        ValueMap root{{"round", Value(4)}, {"exp", Value(150)}, {"unused", Value(ValueVector(items, Value(1)))}};
        bin = Plist::toBinary(Value(std::move(root)));
    }
    return bin;
}

void parseSave(benchmark::State& state, std::size_t items) {
    const std::string& doc = saveWithArray(items);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Plist::parse(bytes(doc), doc.size()));
    }
}
void BM_ParseShortArray(benchmark::State& state) {
    parseSave(state, 2'000);
}
BENCHMARK(BM_ParseShortArray)->Unit(benchmark::kMicrosecond);
void BM_ParseLongArray(benchmark::State& state) {
    parseSave(state, 200'000);
}
BENCHMARK(BM_ParseLongArray)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    Log::setEcho(false);
    benchmark::Initialize(&argc, argv);
    SecondsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto base = reporter.seconds_.find("BM_ParseSheet");
    if (base != reporter.seconds_.end() && base->second > 0) {
        for (const char* name : {"BM_CheckSheet", "BM_RefuseDeep", "BM_RefuseShared"}) {
            const auto it = reporter.seconds_.find(name);
            if (it != reporter.seconds_.end()) {
                std::printf("%s: %.1f us, %.3f of parsing the sheet (%.1f us)\n", name, it->second * 1e6,
                            it->second / base->second, base->second * 1e6);
            }
        }
    }
    const auto shortArray = reporter.seconds_.find("BM_ParseShortArray");
    const auto longArray = reporter.seconds_.find("BM_ParseLongArray");
    if (shortArray != reporter.seconds_.end() && longArray != reporter.seconds_.end() && shortArray->second > 0) {
        std::printf("BM_ParseLongArray: %.1f ms for 100 times the items of BM_ParseShortArray (%.3f ms): %.1f times "
                    "its time (100 when linear)\n",
                    longArray->second * 1e3, shortArray->second * 1e3, longArray->second / shortArray->second);
    }
    benchmark::Shutdown();
    return 0;
}
