// Reading an array costs the library a step per item. libplist finds an item by its index by
// stepping from the first one in a tree read from a binary document, so a reader that fetches each
// item by its index does work in the square of the length: a save holding 200,000 items under a
// key the game does not use took half a minute to start. The work is counted here by standing in
// for the library's two item getters (the program's own definitions come before the library's;
// each passes the call on), never timed.
#include <dlfcn.h>
#include <plist/plist.h>

#include <fstream>

#include <gtest/gtest.h>

#include "SaveFixture.h"
#include "stage/io/Plist.h"

namespace {
std::uint64_t gSteps = 0;

template <typename F> F real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}
} // namespace

extern "C" plist_t plist_array_get_item(plist_t node, uint32_t n) {
    static const auto next = real<plist_t (*)(plist_t, uint32_t)>("plist_array_get_item");
    gSteps += std::uint64_t{n} + 1;
    return next(node, n);
}

extern "C" void plist_array_next_item(plist_t node, plist_array_iter iter, plist_t* item) {
    static const auto next = real<void (*)(plist_t, plist_array_iter, plist_t*)>("plist_array_next_item");
    ++gSteps;
    next(node, iter, item);
}

namespace {
using stage::Value;
using stage::ValueMap;
using stage::ValueVector;

// A save as the game writes it, with an array of `items` under a key it does not use.
ValueMap saveWithArray(std::size_t items) {
    ValueVector list(items, Value(1));
    return {{"round", Value(4)}, {"exp", Value(150)}, {"unused", Value(std::move(list))}};
}
} // namespace

using PlistArrayWork = SaveFixture;

TEST_F(PlistArrayWork, ASaveHoldingALongArrayIsReadInStepsLinearInItsLength) {
    constexpr std::size_t kItems = 20'000;
    struct Case {
        const char* name;
        std::string doc;
    };
    const Case cases[] = {
        {"binary", stage::Plist::toBinary(Value(saveWithArray(kItems)))},
        {"XML", stage::Plist::toXml(Value(saveWithArray(kItems)))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(savePath(), std::ios::binary | std::ios::trunc) << c.doc;
        DataManager::resetInstance();
        gSteps = 0;
        DataManager& dm = loaded();
        EXPECT_EQ(dm.getRound(), 4);
        EXPECT_EQ(dm.getExp(), 150);
        // A step per item and the end; fetching by index would take kItems^2 / 2.
        EXPECT_GE(gSteps, kItems);
        EXPECT_LE(gSteps, 2 * kItems + 10);
    }
}
