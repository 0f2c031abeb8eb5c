#include "LaunchOptions.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>

#include "stage/base/Clock.h"
#include "stage/base/Random.h"
#include "stage/io/FileUtils.h"

namespace {
template <class T> std::optional<T> number(const std::string& text) {
    T v{};
    const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    if (res.ec != std::errc() || res.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return v;
}

const char* env(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}
} // namespace

const char* LaunchOptions::usage() {
    return "usage: usagi [--headless] [--script FILE|-] [--data-dir DIR] [--resources DIR] [--seed N]\n"
           "             [--epoch SECONDS] [--window WxH] [--info-url URL] [--frames N] [--bench]\n";
}

LaunchOptions LaunchOptions::parse(int argc, const char* const* argv, std::vector<std::string>& errors) {
    LaunchOptions o;
    if (const char* v = env("USAGI_DATA_DIR")) {
        o.dataDir = v;
    }
    if (const char* v = env("USAGI_RESOURCES")) {
        o.resourcesDir = v;
    }
    if (const char* v = env("USAGI_SEED")) {
        o.seed = number<std::uint64_t>(v);
        if (!o.seed) {
            errors.push_back(std::string("USAGI_SEED is not a number: ") + v);
        }
    }
    if (const char* v = env("USAGI_EPOCH")) {
        o.epoch = number<std::int64_t>(v);
        if (!o.epoch) {
            errors.push_back(std::string("USAGI_EPOCH is not a number: ") + v);
        }
    }
    if (const char* v = env("USAGI_INFO_URL")) {
        o.infoUrl = v;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) {
                errors.push_back(arg + " needs a value");
                return std::nullopt;
            }
            return std::string(argv[++i]);
        };
        if (arg == "--headless") {
            o.headless = true;
        } else if (arg == "--bench") {
            o.bench = true;
        } else if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--script") {
            if (auto v = value()) {
                o.script = *v;
            }
        } else if (arg == "--data-dir") {
            if (auto v = value()) {
                o.dataDir = *v;
            }
        } else if (arg == "--resources") {
            if (auto v = value()) {
                o.resourcesDir = *v;
            }
        } else if (arg == "--info-url") {
            if (auto v = value()) {
                o.infoUrl = *v;
            }
        } else if (arg == "--seed" || arg == "--epoch" || arg == "--frames") {
            if (auto v = value()) {
                bool ok = true;
                if (arg == "--seed") {
                    o.seed = number<std::uint64_t>(*v);
                    ok = o.seed.has_value();
                } else if (arg == "--epoch") {
                    o.epoch = number<std::int64_t>(*v);
                    ok = o.epoch.has_value();
                } else {
                    o.frames = number<long>(*v);
                    ok = o.frames.has_value() && *o.frames >= 0;
                }
                if (!ok) {
                    errors.push_back(arg + " is not a number: " + *v);
                }
            }
        } else if (arg == "--window") {
            if (auto v = value()) {
                const auto x = v->find('x');
                const auto w = x == std::string::npos ? std::nullopt : number<int>(v->substr(0, x));
                const auto h = x == std::string::npos ? std::nullopt : number<int>(v->substr(x + 1));
                if (w && h && *w > 0 && *h > 0 && *w <= 8192 && *h <= 8192) {
                    o.windowWidth = *w;
                    o.windowHeight = *h;
                } else {
                    errors.push_back("--window wants WxH, got " + *v);
                }
            }
        } else {
            errors.push_back("unknown argument " + arg);
        }
    }
    return o;
}

void LaunchOptions::apply(const std::string& executableDir) const {
    auto& fu = stage::FileUtils::getInstance();
    if (!dataDir.empty()) {
        fu.setWritablePath(std::filesystem::absolute(dataDir).string());
    }
    // Packed sheets live beside the program (the build writes them there); pictures, sounds and
    // the font in the source tree's Resources, or wherever --resources points first.
    std::vector<std::string> paths;
    if (!resourcesDir.empty()) {
        paths.push_back(std::filesystem::absolute(resourcesDir).string());
    }
    paths.push_back(executableDir + "/Resources");
#ifdef USAGI_SOURCE_RESOURCES
    paths.push_back(USAGI_SOURCE_RESOURCES);
#endif
    fu.setSearchPaths(paths);
    if (seed) {
        stage::Random::seed(*seed);
    }
    if (epoch) {
        stage::Clock::useFixed(*epoch);
    }
}
