// A second process for the save-file tests: it loads, changes and saves progress the way the game
// does, or prints what it loaded, or saves in a tight loop until it is killed.
#include <cstdio>
#include <cstring>
#include <string>

#include "DataManager.h"
#include "stage/base/Clock.h"
#include "stage/base/Log.h"
#include "stage/io/FileUtils.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: save_tool DATA_DIR mutate|print|stress\n");
        return 2;
    }
    stage::Log::setEcho(false);
    stage::FileUtils::getInstance().setWritablePath(argv[1]);
    stage::Clock::useFixed(2'000'000'000);
    const std::string mode = argv[2];
    DataManager* dm = DataManager::getInstance();
    dm->load();
    if (mode == "mutate") {
        dm->incNumStart();
        dm->incTutorialState();
        dm->decPatNum();
        dm->setTrueReviewFlg();
        dm->incTweetLevel();
        dm->addCurrentNum();
        dm->decFood2CurrentNum();
        dm->setLastSpawnTime(1'999'999'993);
        dm->save();
    } else if (mode == "print") {
        for (const auto& [key, value] : dm->snapshot()) {
            std::printf("%s=%s\n", key.c_str(), value.asString().c_str());
        }
    } else if (mode == "stress") {
        // Every save differs from the last, so a torn write would show as a wrong or partial file.
        for (long long i = 0;; ++i) {
            dm->setLastSpawnTime(i);
            dm->incNumStart();
            dm->save();
            if (i == 0) {
                // Tells the test that saving is under way, so its kill lands inside the stream.
                std::puts("saving");
                std::fflush(stdout);
            }
        }
    } else {
        return 2;
    }
    return 0;
}
