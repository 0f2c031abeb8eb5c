#include <gtest/gtest.h>

#include <cstdlib>

#include "DataManager.h"
#include "stage/base/Log.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Test output stays readable: engine log lines are kept for assertions, not printed.
    stage::Log::setEcho(std::getenv("USAGI_TEST_LOG") != nullptr);
    // The game's debug lines are part of what the tests check (a save names its file, a key
    // release is noted): on here, as --debug-log turns them on in the program.
    stage::Log::setDebug(true);
    // Nothing a test starts asks a real server for the info document, whatever listens on the
    // build's address: port 1 refuses at once. The programs that tests start inherit this.
    const char* nowhere = "http://127.0.0.1:1/info.php";
    setenv("USAGI_INFO_URL", nowhere, 1);
    DataManager::setInfoUrl(nowhere);
    return RUN_ALL_TESTS();
}
