// Every seed and every crash input that fuzzing found, replayed through the fuzz targets' own entry
// points: a fault that comes back fails here (and under the sanitizers) without a fuzzing run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "DataManager.h"
#include "FuzzEntries.h"
#include "stage/base/Clock.h"
#include "stage/headless/Headless.h"
#include "stage/io/FileUtils.h"
#include "stage/io/UserDefault.h"

namespace fs = std::filesystem;

namespace {
// Keeps the file settings as they were before a target runs and puts them back afterwards, since
// the targets work on the same process-wide singletons as the other tests.
class FuzzReplay : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        auto& fu = stage::FileUtils::getInstance();
        searchPaths_ = fu.getSearchPaths();
        writable_ = fu.getWritablePath();
    }
    void TearDown() override {
        stage::Headless::reset();
        DataManager::resetInstance();
        stage::UserDefault::getInstance().reload();
        stage::Clock::useSystem();
        auto& fu = stage::FileUtils::getInstance();
        fu.setSearchPaths(searchPaths_);
        fu.setWritablePath(writable_);
    }
    std::vector<std::string> searchPaths_;
    std::string writable_;
};

std::vector<fs::path> inputsOf(const std::string& target) {
    std::vector<fs::path> out;
    for (const char* kind : {"seeds", "regressions"}) {
        const fs::path dir = fs::path(USAGI_SOURCE_DIR) / "fuzz" / kind / target;
        // A target without a directory of one kind is allowed; the test fails only when both kinds
        // give nothing.
        if (fs::is_directory(dir)) {
            for (const auto& e : fs::directory_iterator(dir)) {
                out.push_back(e.path());
            }
        }
    }
    // Gives a fixed replay order, with regressions before seeds because whole paths are compared.
    std::sort(out.begin(), out.end());
    return out;
}
} // namespace

TEST_P(FuzzReplay, EverySeedAndKeptCrashInputRunsCleanly) {
    const fuzzentry::Target* target = nullptr;
    for (const auto& t : fuzzentry::targets()) {
        if (GetParam() == t.name) {
            target = &t;
        }
    }
    ASSERT_NE(target, nullptr);
    const std::vector<fs::path> inputs = inputsOf(GetParam());
    // An empty list would let the loop below pass without running anything.
    EXPECT_FALSE(inputs.empty()) << "no seed corpus for " << GetParam();
    for (const fs::path& input : inputs) {
        SCOPED_TRACE(input.string());
        std::ifstream in(input, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // No outcome is compared: an input passes when the call returns without a crash, an
        // exception or a failed check.
        target->run(bytes.data(), bytes.size());
    }
}

namespace {
std::vector<std::string> targetNames() {
    std::vector<std::string> out;
    for (const auto& t : fuzzentry::targets()) {
        out.push_back(t.name);
    }
    return out;
}
} // namespace

// The target's name becomes part of the test's name, so it must be unique and made only of
// letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, testing::ValuesIn(targetNames()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });
