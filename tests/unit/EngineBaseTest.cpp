// The base module at its edges: values converted where a save's numbers meet the game's types,
// the fixed clock that headless runs and replays lean on, the seeded chance, the log ring that
// tests read, and the rectangle every hit test asks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "stage/base/Clock.h"
#include "stage/base/Log.h"
#include "stage/base/Random.h"
#include "stage/base/Types.h"
#include "stage/base/Value.h"

using namespace stage;

TEST(EngineBase, NumbersConvertAndSaturateAtTheEdgesOfEachType) {
    constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
    constexpr int kMaxInt = std::numeric_limits<int>::max();
    constexpr int kMinInt = std::numeric_limits<int>::min();
    struct Case {
        const char* what;
        Value value;
        std::int64_t int64;
        int asInt;
    };
    const Case cases[] = {
        {"2^63 as a real, the first too large", Value(9223372036854775808.0), kMax64, kMaxInt},
        {"the largest real below 2^63", Value(9223372036854774784.0), 9223372036854774784LL, kMaxInt},
        {"-2^63 as a real, the last that fits", Value(-9223372036854775808.0), kMin64, kMinInt},
        {"far below", Value(-1e300), kMin64, kMinInt},
        {"NaN", Value(std::nan("")), 0, 0},
        {"a real truncates toward zero", Value(-2.9), -2, -2},
        {"the largest int", Value(static_cast<long long>(kMaxInt)), kMaxInt, kMaxInt},
        {"one past the largest int", Value(static_cast<long long>(kMaxInt) + 1), 2147483648LL, kMaxInt},
        {"the smallest int", Value(static_cast<long long>(kMinInt)), kMinInt, kMinInt},
        {"one below the smallest int", Value(static_cast<long long>(kMinInt) - 1), -2147483649LL, kMinInt},
        // Integers in text are read exactly, beyond what a real holds.
        {"an exact integer in text", Value("9007199254740993"), 9007199254740993LL, kMaxInt},
        {"a real in text", Value("2.75"), 2, 2},
        {"text that is no number", Value("abc"), 0, 0},
        {"true", Value(true), 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.value.asInt64(), c.int64);
        EXPECT_EQ(c.value.asInt(), c.asInt);
    }
    EXPECT_EQ(Value(1e300).asFloat(), std::numeric_limits<float>::infinity());
    EXPECT_EQ(Value(-1e300).asFloat(), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(Value(3.5).asFloat(), 3.5f);
    // What a hand-edited settings file may say for yes.
    for (const char* yes : {"true", "yes", "YES", "1", "0.5"}) {
        EXPECT_TRUE(Value(yes).asBool()) << yes;
    }
    for (const char* no : {"false", "no", "0", "", "NO"}) {
        EXPECT_FALSE(Value(no).asBool()) << no;
    }
}

namespace {
class FixedClock : public ::testing::Test {
protected:
    void TearDown() override { Clock::useSystem(); }
};
} // namespace

// Sixty frames of 1/60 s add up to one second, whatever the rounding of their sum; a set drops the
// fraction gathered so far; the system clock ignores both.
TEST_F(FixedClock, FramesAddUpToWholeSecondsAndASetStartsAfresh) {
    Clock::useFixed(1000);
    for (int i = 0; i < 59; ++i) {
        Clock::advance(1.0 / 60);
    }
    EXPECT_EQ(Clock::now(), 1000);
    Clock::advance(1.0 / 60);
    EXPECT_EQ(Clock::now(), 1001);
    Clock::advance(0.5);
    Clock::set(2000);
    Clock::advance(0.5);
    EXPECT_EQ(Clock::now(), 2000) << "the half second before the set is gone";
    Clock::advance(0.5);
    EXPECT_EQ(Clock::now(), 2001);

    Clock::setStepPerRead(7);
    EXPECT_EQ(Clock::now(), 2001);
    EXPECT_EQ(Clock::now(), 2008);
    Clock::useFixed(5);
    EXPECT_EQ(Clock::now(), 5);
    EXPECT_EQ(Clock::now(), 5) << "a fresh fixed clock stands still";

    Clock::useSystem();
    EXPECT_FALSE(Clock::isFixed());
    const std::int64_t before = Clock::systemNow();
    Clock::advance(1e6);
    Clock::set(5);
    EXPECT_LT(std::llabs(Clock::now() - before), 100);
}

TEST(EngineBase, ASeedRepeatsItsSequenceAndEveryBitOfItCounts) {
    auto firstFive = [](std::uint64_t seed) {
        Random::seed(seed);
        std::vector<std::uint32_t> out;
        for (int i = 0; i < 5; ++i) {
            out.push_back(Random::next());
        }
        return out;
    };
    EXPECT_EQ(firstFive(42), firstFive(42));
    EXPECT_NE(firstFive(42), firstFive(43));
    EXPECT_NE(firstFive(42), firstFive(42 + (std::uint64_t{1} << 32))) << "the high half of the seed is used";
    Random::seedFromDevice();
}

TEST(EngineBase, TheLogKeepsItsLastLinesWordForWord) {
    Log::clear();
    for (std::size_t i = 0; i < Log::capacity() + 1; ++i) {
        Log::write("line %zu", i);
    }
    const std::vector<std::string> lines = Log::recent();
    ASSERT_EQ(lines.size(), Log::capacity());
    EXPECT_EQ(lines.front(), "line 1");
    EXPECT_EQ(lines.back(), "line " + std::to_string(Log::capacity()));
    Log::writeTagged("net", "%s %d", "answer", 7);
    EXPECT_EQ(Log::recent().back(), "[net] answer 7");
    Log::clear();
    EXPECT_TRUE(Log::recent().empty());
}

namespace {
std::vector<std::string> gShown;
void showInTest(const std::string& line) {
    gShown.push_back(line);
}
} // namespace

// Debug lines cost nothing and leave no trace while the channel is off; a failure said once and then
// repeated (AsDebug) is told the first time only. The tests run with the channel on, as the program
// with --debug-log: this one turns it off and back on.
TEST(EngineBase, DebugLinesAreNeitherShownNorKeptUntilTheirChannelIsOn) {
    Log::setOutput(&showInTest);
    Log::setEcho(true);
    struct Case {
        bool debugOn;
        std::vector<std::string> expected;
    } const cases[] = {
        {false, {"a failure", "[net] a refused answer", "after the repeats"}},
        {true,
         {"a failure", "[net] a refused answer", "a save at /x", "[main] start", "the same failure again",
          "[net] and again", "inside an inactive scope", "after the repeats"}},
    };
    for (const Case& c : cases) {
        Log::setDebug(c.debugOn);
        EXPECT_EQ(Log::debugEnabled(), c.debugOn);
        Log::clear();
        gShown.clear();
        Log::write("a failure");
        Log::writeTagged("net", "a refused answer");
        Log::debug("a save at %s", "/x");
        Log::debugTagged("main", "start");
        {
            const Log::AsDebug repeated;
            Log::write("the same failure again");
            Log::writeTagged("net", "and again");
            const Log::AsDebug inactive(false);
            Log::write("inside an inactive scope");
        }
        Log::write("after the repeats");
        EXPECT_EQ(Log::recent(), c.expected) << "debug " << c.debugOn;
        EXPECT_EQ(gShown, c.expected) << "debug " << c.debugOn;
    }
    Log::setOutput(nullptr);
    Log::setEcho(std::getenv("USAGI_TEST_LOG") != nullptr);
    Log::setDebug(true);
    Log::clear();
}

TEST(EngineBase, ARectangleHoldsItsEdges) {
    const Rect r(10, 20, 30, 40);
    struct Case {
        Vec2 p;
        bool inside;
    };
    const Case cases[] = {
        {{10, 20}, true},    {{40, 60}, true},    {{10, 60}, true},   {{40, 20}, true},  {{25, 40}, true},
        {{9.9f, 40}, false}, {{40.1f, 40}, false}, {{25, 19.9f}, false}, {{25, 60.1f}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(r.containsPoint(c.p), c.inside) << c.p.x << "," << c.p.y;
    }
}
