#include <gtest/gtest.h>

#include <cstdlib>

#include "LaunchOptions.h"

namespace {
LaunchOptions parse(std::vector<const char*> args, std::vector<std::string>& errors) {
    args.insert(args.begin(), "usagi");
    return LaunchOptions::parse(static_cast<int>(args.size()), args.data(), errors);
}
} // namespace

TEST(LaunchOptions, CommandLineWinsOverTheEnvironment) {
    ::setenv("USAGI_SEED", "9", 1);
    ::setenv("USAGI_EPOCH", "100", 1);
    ::setenv("USAGI_DATA_DIR", "/tmp/from-env", 1);
    std::vector<std::string> errors;
    const auto o = parse({"--headless", "--seed", "42", "--script", "-", "--window", "1080x1920"}, errors);
    ::unsetenv("USAGI_SEED");
    ::unsetenv("USAGI_EPOCH");
    ::unsetenv("USAGI_DATA_DIR");
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.seed, 42u);
    EXPECT_EQ(o.epoch, 100);
    EXPECT_EQ(o.dataDir, "/tmp/from-env");
    EXPECT_EQ(o.script, "-");
    EXPECT_EQ(o.windowWidth, 1080);
    EXPECT_EQ(o.windowHeight, 1920);
}

TEST(LaunchOptions, BadArgumentsAreReportedNotFatal) {
    struct {
        std::vector<const char*> args;
        const char* error;
    } const cases[] = {{{"--seed", "x1"}, "--seed is not a number: x1"},
                       {{"--window", "0x5"}, "--window wants WxH, got 0x5"},
                       {{"--frames", "-3"}, "--frames is not a number: -3"},
                       {{"--epoch"}, "--epoch needs a value"},
                       {{"--bogus"}, "unknown argument --bogus"}};
    for (const auto& c : cases) {
        std::vector<std::string> errors;
        parse(c.args, errors);
        ASSERT_EQ(errors.size(), 1u) << c.error;
        EXPECT_EQ(errors[0], c.error);
    }
}

TEST(LaunchOptions, TheInfoAddressComesFromTheEnvironmentUnlessTheCommandLineGivesOne) {
    const char* before = std::getenv("USAGI_INFO_URL");
    const std::string saved = before ? before : "";
    ::setenv("USAGI_INFO_URL", "http://127.0.0.1:9/env/info.php", 1);
    std::vector<std::string> errors;
    const auto fromEnv = parse({"--headless"}, errors);
    const auto fromArgs = parse({"--info-url", "http://127.0.0.1:9/args/info.php"}, errors);
    ::unsetenv("USAGI_INFO_URL");
    const auto none = parse({}, errors);
    if (before) {
        ::setenv("USAGI_INFO_URL", saved.c_str(), 1);
    }
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(fromEnv.infoUrl, "http://127.0.0.1:9/env/info.php");
    EXPECT_EQ(fromArgs.infoUrl, "http://127.0.0.1:9/args/info.php");
    EXPECT_EQ(none.infoUrl, "");
}
