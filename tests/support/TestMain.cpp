#include <gtest/gtest.h>

#include "stage/base/Log.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Test output stays readable: engine log lines are kept for assertions, not printed.
    stage::Log::setEcho(std::getenv("USAGI_TEST_LOG") != nullptr);
    return RUN_ALL_TESTS();
}
