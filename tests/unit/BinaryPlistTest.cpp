// Binary property lists are checked before libplist builds anything from them: a damaged, deep or
// widely shared document is refused with a log line, and every document the library writes still
// reads.
#include <gtest/gtest.h>

#include <filesystem>

#include "BinaryPlistBuilder.h"
#include "stage/base/Log.h"
#include "stage/io/BinaryPlist.h"
#include "stage/io/Plist.h"

using namespace stage;

namespace {
std::optional<Value> parse(const std::string& s) {
    return Plist::parse(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

std::optional<std::string> fault(const std::string& s) {
    return BinaryPlist::structureFault(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), Plist::kMaxDepth);
}
} // namespace

TEST(BinaryPlist, DamagedStructuresAreRefusedWithTheReason) {
    using namespace bplist;
    const std::string key = ascii("k"), value = ascii("v");
    const std::string sound = assemble({container(0xD, {1, 2}, 1), key, value}, {});
    ASSERT_FALSE(fault(sound)) << *fault(sound);
    std::string truncatedObject = sound;
    truncatedObject[8] = '\xD5'; // a dictionary of five entries, with the room of one

    struct Case {
        const char* name;
        std::string doc;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"shorter than a trailer", sound.substr(0, 39), "too short"},
        {"no header before the objects", assemble({key}, {.table = 4}), "does not describe the offset table"},
        {"offset size 0", assemble({key}, {.offsetSize = 0}), "impossible offset or reference sizes"},
        {"reference size 9", assemble({key}, {.refSize = 9}), "impossible offset or reference sizes"},
        {"no objects", assemble({key}, {.objects = 0}), "does not describe the offset table"},
        {"table longer than the file", assemble({key}, {.objects = 1ull << 61}), "does not describe"},
        {"table past the end", assemble({key}, {.table = 1ull << 40}), "does not describe"},
        {"top past the objects", assemble({key}, {.top = 1}), "does not describe"},
        {"offset into the table", assemble({key, key}, {.offsetSize = 1, .objects = 1, .table = 10}), "outside the objects"},
        {"reference past the objects", assemble({container(0xA, {7}, 1), key}, {}), "past the objects"},
        {"an array holding itself", assemble({container(0xA, {0}, 1)}, {}), "loop"},
        {"a loop further down", assemble({container(0xA, {1}, 1), container(0xA, {2, 0}, 1), key}, {}), "loop"},
        {"object past the table", truncatedObject, "runs past the offset table"},
        {"string past the table", assemble({"\x5f\x13" + std::string(8, '\x7f')}, {}), "runs past"},
        {"damaged length", assemble({"\x5f\x55" "abcdefgh"}, {}), "length is damaged"},
        {"unknown type", assemble({"\x70"}, {}), "unknown object type"},
        {"integer of 64 bytes", assemble({"\x16" + std::string(64, '\1')}, {}), "impossible size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto why = fault(c.doc);
        ASSERT_TRUE(why.has_value());
        EXPECT_NE(why->find(c.why), std::string::npos) << *why;
        Log::clear();
        EXPECT_FALSE(parse(c.doc).has_value());
        EXPECT_TRUE(Log::contains("property list refused: " + *why));
    }
}

TEST(BinaryPlist, DeepDocumentsAreRefusedBeforeTheLibraryRecursesIntoThem) {
    // One level past the limit, and deep enough to overflow the stack of a recursive reader.
    for (const std::uint64_t levels : {std::uint64_t{Plist::kMaxDepth}, std::uint64_t{100'000}}) {
        Log::clear();
        EXPECT_FALSE(parse(bplist::nested(levels)).has_value()) << levels;
        EXPECT_TRUE(Log::contains("nested deeper than 128 levels")) << levels;
    }
    // The limit counts the top container: 128 of them read.
    const auto deepest = parse(bplist::nested(Plist::kMaxDepth - 1));
    ASSERT_TRUE(deepest.has_value());
    // Depth is a property of paths, also through an object shared by a shallow and a deep parent:
    // whichever of them the walk reaches first, the deep path through the shared one counts.
    std::vector<std::string> objects;
    const int shallowFirst = Plist::kMaxDepth;
    objects.push_back(bplist::container(0xA, {1, 2}, 4));
    objects.push_back(bplist::container(0xA, {std::uint64_t(shallowFirst + 1)}, 4)); // shallow parent
    for (int i = 2; i <= shallowFirst; ++i) {
        objects.push_back(bplist::container(0xA, {std::uint64_t(i + 1)}, 4));
    }
    objects.push_back(bplist::container(0xA, {}, 4)); // shared
    EXPECT_TRUE(fault(bplist::assemble(objects, {.refSize = 4})).has_value());
}

TEST(BinaryPlist, SharedReferencesCountOncePerReference) {
    // 2^11 - 1 objects from eleven: sharing as such is fine.
    const auto small = parse(bplist::shared(10));
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(small->asValueVector().size(), 2u);
    // Just past the bound, and the 40-level file that would build a tree of 2^41 nodes.
    for (const std::uint64_t levels : {18, 22, 40}) {
        Log::clear();
        const std::string doc = bplist::shared(levels);
        EXPECT_FALSE(parse(doc).has_value()) << levels;
        EXPECT_TRUE(Log::contains("reaches more than 262144 objects")) << levels;
    }
    EXPECT_LT(bplist::shared(40).size(), 210u);
}

TEST(BinaryPlist, EveryDocumentTheLibraryWritesStillReads) {
    // Our own files in binary form (the sheets are built into the build folder), and a value with
    // every kind and many shared strings.
    std::vector<Value> values;
    for (const std::string dir : {USAGI_RESOURCES_DIR, USAGI_BUILD_DIR "/Resources"}) {
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            if (e.path().extension() == ".plist") {
                const auto v = Plist::readFile(e.path().string());
                ASSERT_TRUE(v.has_value()) << e.path();
                values.push_back(*v);
            }
        }
    }
    ASSERT_GE(values.size(), 6u);
    ValueVector many;
    for (int i = 0; i < 2000; ++i) {
        ValueMap entry;
        entry["name"] = Value("same");
        entry["n"] = Value(i);
        entry["r"] = Value(i * 0.5);
        many.emplace_back(std::move(entry));
    }
    ValueMap kinds;
    kinds["big"] = Value(static_cast<long long>(1) << 62);
    kinds["neg"] = Value(-5);
    kinds["flag"] = Value(true);
    kinds["text"] = Value("親密度");
    kinds["list"] = Value(std::move(many));
    values.emplace_back(std::move(kinds));
    for (const Value& v : values) {
        const std::string bin = Plist::toBinary(v);
        EXPECT_FALSE(fault(bin)) << *fault(bin);
        const auto back = parse(bin);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, v);
    }
}
