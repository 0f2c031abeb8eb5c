/*
 * Runs LaunchOptions::parse over argument lists and environment variables and checks the options
 * and error messages that come back. The tests share one helper, which supplies the program name
 * and fills an error list owned by the caller. Environment variables and file search paths belong
 * to the whole process, so a test that changes them puts them back before it ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "LaunchOptions.h"
#include "stage/base/Clock.h"
#include "stage/io/FileUtils.h"

namespace {
LaunchOptions parse(std::vector<const char*> args, std::vector<std::string>& errors) {
    // The first slot holds the program name, which is not read as an option. The list is the
    // helper's own copy, so a caller's table stays unchanged.
    args.insert(args.begin(), "usagi");
    return LaunchOptions::parse(static_cast<int>(args.size()), args.data(), errors);
}
} // namespace

// The seed is set in both places, 9 in the environment and 42 in the arguments, and comes out as
// 42. The epoch and data directory are set only in the environment and are taken from there.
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

// Each mistake gets one message that says what is wrong with what was given.
TEST(LaunchOptions, EveryMistakeIsNamed) {
    // 0x5 is read as width 0 and height 5, not as a hexadecimal number, so it fails on range,
    // while 768x has no height and fails on form. In "--seed -5" the -5 is still the seed's value,
    // not another option.
    struct {
        std::vector<const char*> args;
        const char* error;
    } const cases[] = {
        {{"--seed", "-5"}, "--seed wants a whole number from 0 to 18446744073709551615, got '-5'"},
        {{"--seed", "x1"}, "--seed wants a whole number from 0 to 18446744073709551615, got 'x1'"},
        {{"--window", "99999x99999"}, "--window 99999x99999 is out of range: each side from 1 to 8192 pixels"},
        {{"--window", "0x5"}, "--window 0x5 is out of range: each side from 1 to 8192 pixels"},
        {{"--window", "big"}, "--window wants WIDTHxHEIGHT in pixels, such as 768x1024, got 'big'"},
        {{"--window", "768x"}, "--window wants WIDTHxHEIGHT in pixels, such as 768x1024, got '768x'"},
        {{"--frames", "-3"}, "--frames wants a frame count from 0 to 100000000, got '-3'"},
        {{"--epoch", "99999999999999"}, "--epoch wants seconds since 1970 from 0 to 32503680000 (the year 3000), got "
                                        "'99999999999999'"},
        {{"--epoch"}, "--epoch needs a value"},
        {{"--info-url", "ftp://x"}, "--info-url wants an http:// or https:// address, got 'ftp://x'"},
        {{"--bogus"}, "unknown option --bogus"},
        {{"-x"}, "unknown option -x"},
        {{"demo.script"}, "unexpected argument 'demo.script' (options start with --)"},
        {{"--script", "a.script"}, "--script runs headless only: add --headless"},
        {{"--headless", "--bench"}, "--bench needs --frames N (the frames to measure)"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> errors;
        parse(c.args, errors);
        ASSERT_EQ(errors.size(), 1u) << c.error;
        EXPECT_EQ(errors[0], c.error);
    }
    ::setenv("USAGI_SEED", "soon", 1);
    // For a value from the environment the message names the variable, not the option.
    std::vector<std::string> errors;
    parse({"--headless"}, errors);
    ::unsetenv("USAGI_SEED");
    EXPECT_EQ(errors, std::vector<std::string>{"USAGI_SEED wants a whole number from 0 to 18446744073709551615, got 'soon'"});
}

TEST(LaunchOptions, TheWindowSizeIsLeftToTheRunUnlessGiven) {
    std::vector<std::string> errors;
    const auto none = parse({}, errors);
    EXPECT_FALSE(none.windowWidth.has_value());
    const auto given = parse({"--window", "600x800"}, errors);
    EXPECT_EQ(given.windowWidth, 600);
    EXPECT_EQ(given.windowHeight, 800);
    EXPECT_TRUE(errors.empty());
}

// A frozen clock in a window would stop the meadow: pats and cabbages grow with real time there.
TEST(LaunchOptions, TheEpochLeavesTheClockAloneOutsideTheHeadlessRun) {
    std::vector<std::string> errors;
    const auto o = parse({"--epoch", "1900000000", "--seed", "3"}, errors);
    ASSERT_TRUE(errors.empty());
    // The search paths sit in a shared object, so they are saved before apply and restored right
    // after it for the tests that follow.
    const auto paths = stage::FileUtils::getInstance().getSearchPaths();
    o.apply("/nonexistent");
    stage::FileUtils::getInstance().setSearchPaths(paths);
    EXPECT_FALSE(stage::Clock::isFixed());
    EXPECT_EQ(o.epoch, 1'900'000'000);
}
