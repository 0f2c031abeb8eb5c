// The usagi program: windowed, or headless for tests and automation.
#include <cstdio>
#include <filesystem>
#include <vector>

#include "DataManager.h"
#include "LaunchOptions.h"
#include "stage/Log.h"

int main(int argc, char** argv) {
    std::vector<std::string> errors;
    const LaunchOptions options = LaunchOptions::parse(argc, argv, errors);
    if (options.help) {
        std::fputs(LaunchOptions::usage(), stdout);
        return 0;
    }
    for (const auto& e : errors) {
        stage::Log::write("usagi: %s (ignored)", e.c_str());
    }
    const std::string exeDir = std::filesystem::absolute(argv[0]).parent_path().string();
    options.apply(exeDir);

    DataManager* data = DataManager::getInstance();
    data->load();
    stage::Log::write("usagi: progress in %s: level %d, round %d", data->savePath().c_str(), data->getLevel(),
                      data->getRound());
    return 0;
}
