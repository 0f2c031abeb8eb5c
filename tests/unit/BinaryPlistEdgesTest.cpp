// Every bound of the binary property-list check at its exact edge: the last byte that may be read
// is accepted, one byte (or object, or level) more is refused for its own reason. A bound moved by
// one lets a crafted save read past its buffer, or refuses files the game wrote; the sanitizer run
// shows the reads these cases would make past a buffer.
#include <gtest/gtest.h>

#include "BinaryPlistBuilder.h"
#include "stage/base/Log.h"
#include "stage/io/BinaryPlist.h"
#include "stage/io/Plist.h"

using namespace stage;

namespace {
// The document is copied into a buffer of its own size, so that a read one byte past it is a read
// past an allocation, which the address sanitizer reports.
std::optional<std::string> fault(const std::string& s, int maxDepth = Plist::kMaxDepth) {
    const std::vector<std::uint8_t> exact(s.begin(), s.end());
    return BinaryPlist::structureFault(exact.data(), exact.size(), maxDepth);
}

std::optional<Value> parse(const std::string& s) {
    const std::vector<std::uint8_t> exact(s.begin(), s.end());
    return Plist::parse(exact.data(), exact.size());
}

std::string bytes(std::initializer_list<int> list) {
    std::string out;
    for (const int b : list) {
        out += static_cast<char>(b);
    }
    return out;
}

// Where the offset table of an assembled document starts.
std::size_t tableOf(const std::string& doc) {
    std::size_t table = 0;
    for (int i = 0; i < 8; ++i) {
        table = (table << 8) | static_cast<std::uint8_t>(doc[doc.size() - 8 + i]);
    }
    return table;
}

struct Edge {
    std::string name;
    std::string doc;
    // Empty: the document is sound. Otherwise a part of the reason it is refused for.
    const char* why;
};

void expectVerdicts(const std::vector<Edge>& cases) {
    for (const Edge& c : cases) {
        SCOPED_TRACE(c.name);
        const auto why = fault(c.doc);
        if (*c.why == '\0') {
            EXPECT_FALSE(why.has_value()) << *why;
        } else {
            ASSERT_TRUE(why.has_value());
            EXPECT_NE(why->find(c.why), std::string::npos) << *why;
        }
    }
}
} // namespace

// An offset must point before the offset table: the table's own first byte is not an object. With
// two-byte offsets that byte is 0x00, which reads as a one-byte object and would pass anything but
// the bound itself.
TEST(BinaryPlistEdges, AnObjectOffsetAtTheTableIsOutsideTheObjects) {
    using namespace bplist;
    const std::string sound = assemble({ascii("k")}, {.offsetSize = 2});
    ASSERT_FALSE(fault(sound));
    const std::size_t table = tableOf(sound);
    auto pointedAt = [&](std::size_t at) {
        std::string doc = sound;
        doc[table] = static_cast<char>(at >> 8);
        doc[table + 1] = static_cast<char>(at & 0xff);
        return doc;
    };
    expectVerdicts({
        {"the last byte before the table", pointedAt(table - 1), "runs past the offset table"}, // 'k' reads as 0x6B
        {"the table's first byte", pointedAt(table), "an offset points outside the objects"},
        {"inside the header", pointedAt(7), "an offset points outside the objects"},
        {"the first byte after the header", pointedAt(8), ""},
    });
}

// The table must hold every object's offset: with offsets of each size from 1 to 8 bytes, a trailer
// naming exactly the objects in the table is read, one more is refused before any offset is read.
TEST(BinaryPlistEdges, ATrailerNamingOneObjectMoreThanTheTableHoldsIsRefusedForEveryOffsetSize) {
    using namespace bplist;
    for (int size = 1; size <= 8; ++size) {
        SCOPED_TRACE("offsets of " + std::to_string(size) + " bytes");
        const std::vector<std::string> objects = {container(0xA, {1, 2}, 1), ascii("a"), ascii("b")};
        const Trailer fits{.offsetSize = size, .objects = 3};
        Trailer oneMore = fits;
        oneMore.objects = 4;
        expectVerdicts({
            {"as many as the table holds", assemble(objects, fits), ""},
            {"one more", assemble(objects, oneMore), "does not describe the offset table"},
        });
        // What is read is what the offsets say, whatever their size.
        const auto v = parse(assemble(objects, fits));
        ASSERT_TRUE(v.has_value());
        ASSERT_TRUE(v->isVector());
        ASSERT_EQ(v->asValueVector().size(), 2u);
        EXPECT_EQ(v->asValueVector()[1].asString(), "b");
    }
    // Reference sizes too: 8 is the largest there is.
    for (int size = 1; size <= 8; ++size) {
        SCOPED_TRACE("references of " + std::to_string(size) + " bytes");
        const auto v = parse(assemble({container(0xA, {1, 2}, size), ascii("a"), ascii("b")}, {.refSize = size}));
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(v->asValueVector().at(0).asString(), "a");
    }
    expectVerdicts({
        {"offsets of 9 bytes", assemble({ascii("a")}, {.offsetSize = 9}), "impossible offset or reference sizes"},
        {"references of 0 bytes", assemble({ascii("a")}, {.refSize = 0}), "impossible offset or reference sizes"},
        {"a header and a trailer, nothing between", assemble({}, {}), "does not describe the offset table"},
        {"a table starting in the header's last byte", assemble({ascii("a")}, {.table = 7}),
         "does not describe the offset table"},
    });
}

// A reference names an object by its number: the object count itself is one past the last.
TEST(BinaryPlistEdges, AReferenceEqualToTheObjectCountPointsPastTheObjects) {
    using namespace bplist;
    for (int size : {1, 2, 8}) {
        SCOPED_TRACE("references of " + std::to_string(size) + " bytes");
        expectVerdicts({
            {"the last object", assemble({container(0xA, {1}, size), ascii("k")}, {.refSize = size}), ""},
            {"the object count", assemble({container(0xA, {2}, size), ascii("k")}, {.refSize = size}),
             "a reference points past the objects"},
            {"a key of a dictionary",
             assemble({container(0xD, {2, 1}, size), ascii("k")}, {.refSize = size}),
             "a reference points past the objects"},
            {"a value of a dictionary",
             assemble({container(0xD, {1, 2}, size), ascii("k")}, {.refSize = size}),
             "a reference points past the objects"},
        });
    }
}

// An object's extent ends at the offset table: each kind filling its room exactly is read, one
// element more is refused. The containers and wide strings hold more than a byte per element, so a
// bound that forgets the element size lets them read their references out of the table and the
// trailer.
TEST(BinaryPlistEdges, AnObjectFillingItsRoomExactlyIsReadAndOneElementMoreIsRefused) {
    using namespace bplist;
    const std::string k = ascii("k");
    auto last = [&](const std::string& object, int refSize = 1) {
        // The object tested lies last, right before the table; it is the top one.
        return assemble({k, object}, {.refSize = refSize, .top = 1});
    };
    auto counted = [](int type, int count, const std::string& payload) {
        return static_cast<char>((type << 4) | count) + payload;
    };
    std::vector<Edge> cases = {
        {"ASCII filling its room", last(counted(0x5, 3, "abc")), ""},
        {"ASCII one byte more", last(counted(0x5, 4, "abc")), "runs past the offset table"},
        {"UTF-16 filling its room", last(counted(0x6, 2, bytes({0, 'a', 0, 'b'}))), ""},
        {"UTF-16 one unit more", last(counted(0x6, 3, bytes({0, 'a', 0, 'b', 0}))), "runs past the offset table"},
        {"ASCII holding a NUL", last(counted(0x5, 3, std::string("a\0c", 3))), ""},
        {"UTF-16 holding a NUL", last(counted(0x6, 2, bytes({0, 'a', 0, 0}))), ""},
        {"UTF-16 with zero bytes in a unit that is not NUL", last(counted(0x6, 2, bytes({1, 0, 0, 1}))), ""},
        {"data holding NULs", last(counted(0x4, 2, std::string(2, '\0'))), ""},
        {"data filling its room", last(counted(0x4, 2, "xy")), ""},
        {"data one byte more", last(counted(0x4, 3, "xy")), "runs past the offset table"},
        {"an integer of 8 bytes", last("\x13" + std::string(8, '\1')), ""},
        {"an integer a byte short", last("\x13" + std::string(7, '\1')), "runs past the offset table"},
        {"an integer of 16 bytes", last("\x14" + std::string(16, '\1')), ""},
        {"an integer of 32 bytes", last("\x15" + std::string(32, '\1')), "an integer of impossible size"},
        {"a real of 8 bytes", last("\x23" + std::string(8, '\0')), ""},
        {"a real a byte short", last("\x23" + std::string(7, '\0')), "runs past the offset table"},
        {"a date", last("\x33" + std::string(8, '\0')), ""},
        {"a date a byte short", last("\x33" + std::string(7, '\0')), "runs past the offset table"},
        {"a long length filling its room", last("\x5f\x10\x03" "abc"), ""},
        {"a long length one byte more", last("\x5f\x10\x04" "abc"), "runs past the offset table"},
        {"a length of two bytes, one there", last("\x5f\x11\x00"), "runs past the offset table"},
        {"a length of eight bytes, seven there", last("\x5f\x13" + std::string(7, '\0')),
         "runs past the offset table"},
        {"a marker of a long length and nothing after it", last("\x5f"), "an object's length is damaged"},
    };
    for (int refSize : {1, 2, 3, 8}) {
        const std::string size = " (references of " + std::to_string(refSize) + " bytes)";
        auto named = [&](const std::string& s) { return s + size; };
        std::string array = container(0xA, {0, 0, 0}, refSize);
        cases.push_back({named("an array filling its room"), last(array, refSize), ""});
        array[0] = '\xA4';
        cases.push_back({named("an array one reference more"), last(array, refSize), "runs past the offset table"});
        std::string dict = container(0xD, {0, 0, 0, 0}, refSize);
        cases.push_back({named("a dictionary filling its room"), last(dict, refSize), ""});
        dict[0] = '\xD3';
        cases.push_back({named("a dictionary one entry more"), last(dict, refSize), "runs past the offset table"});
    }
    expectVerdicts(cases);
}

// The library keeps a dictionary's keys as C strings: a key holding a NUL at its start made it
// assert (the game ended), one with a NUL at its end read as the key before it ("exp" and a NUL
// set the experience). Such a key is refused wherever its NUL lies, in either encoding, however
// many dictionaries share it; a string value holding one is read, as its bytes.
TEST(BinaryPlistEdges, AKeyHoldingANulAnywhereIsRefusedAndAValueHoldingOneIsRead) {
    using namespace bplist;
    auto utf16 = [](const std::string& latin) {
        std::string out(1, static_cast<char>(0x60 | latin.size()));
        for (const char c : latin) {
            out += '\0';
            out += c;
        }
        return out;
    };
    const std::string one = "\x10\x01";
    struct Place {
        const char* name;
        std::string text;
    };
    const Place places[] = {
        {"at the start", std::string("\0exp", 4)},
        {"in the middle", std::string("ex\0p", 4)},
        {"at the end", std::string("exp\0", 4)},
        {"alone", std::string(1, '\0')},
    };
    for (const Place& place : places) {
        for (const bool wide : {false, true}) {
            SCOPED_TRACE(std::string(wide ? "UTF-16 " : "ASCII ") + place.name);
            const std::string text = wide ? utf16(place.text) : ascii(place.text);
            const std::string asKey = assemble({container(0xD, {1, 2}, 1), text, one}, {});
            const auto why = fault(asKey);
            ASSERT_TRUE(why.has_value());
            EXPECT_NE(why->find("a key holds a NUL"), std::string::npos) << *why;
            EXPECT_FALSE(parse(asKey).has_value());
            const std::string asValue = assemble({container(0xD, {1, 2}, 1), ascii("k"), text}, {});
            EXPECT_FALSE(fault(asValue).has_value()) << *fault(asValue);
            const auto read = parse(asValue);
            ASSERT_TRUE(read.has_value());
            EXPECT_EQ(read->asValueMap().at("k").asString(), place.text);
        }
    }
    const std::string nulKey = ascii(std::string("exp\0", 4));
    expectVerdicts({
        // Object 3 is a value of the first dictionary, then a key of the second: seen as a value
        // first, it must still be looked at as a key.
        {"a value of one dictionary and a key of another",
         assemble({container(0xA, {1, 2}, 1), container(0xD, {4, 3}, 1), container(0xD, {3, 4}, 1), nulKey, one}, {}),
         "a key holds a NUL"},
        {"a key of the second of two dictionaries sharing it",
         assemble({container(0xA, {1, 2}, 1), container(0xD, {4, 5}, 1), container(0xD, {3, 5}, 1), nulKey,
                   ascii("exp"), one},
                  {}),
         "a key holds a NUL"},
        {"an array holding it", assemble({container(0xA, {1}, 1), nulKey}, {}), ""},
        {"a key whose zero bytes are halves of other units",
         assemble({container(0xD, {1, 2}, 1), "\x62" + bytes({1, 0, 0, 1}), one}, {}), ""},
    });
}

// The long-length marker needs the byte after it, which must not be read out of the table: here the
// table's first byte looks like the start of a length (0x10), so only the bound itself refuses it.
TEST(BinaryPlistEdges, ALongLengthMarkerRightBeforeTheTableIsDamaged) {
    using namespace bplist;
    // The marker lies at 0x1011, after a filler; the table names it first, so the table begins
    // with the byte 0x10.
    const std::string filler = "\x5f\x11\x10\x05" + std::string(0x1005, 'f');
    std::string doc = assemble({filler, "\x5f"}, {.offsetSize = 2, .top = 1});
    const std::size_t table = tableOf(doc);
    ASSERT_EQ(table, 8 + filler.size() + 1);
    std::swap(doc[table], doc[table + 2]);
    std::swap(doc[table + 1], doc[table + 3]);
    doc[doc.size() - 9] = 0; // the top object is now object 0
    ASSERT_EQ(static_cast<std::uint8_t>(doc[table]), 0x10);
    expectVerdicts({{"the marker, its length in the table", doc, "an object's length is damaged"}});
}

// The tree a reader would build may hold 262,144 objects, counted once per reference: two copies of
// a shared tree of 131,071 objects, a string and the top array make exactly that many.
TEST(BinaryPlistEdges, TheObjectLimitHoldsExactlyAndRefusesOneMore) {
    using namespace bplist;
    ASSERT_EQ(BinaryPlist::kMaxObjectsReached, 262'144u);
    auto doc = [](int strings) {
        // Object 0 is the top array; objects 1..16 each hold the next twice; 17 is a string.
        std::vector<std::string> objects;
        std::vector<std::uint64_t> top = {1, 1};
        for (int i = 0; i < strings; ++i) {
            top.push_back(18);
        }
        objects.push_back(container(0xA, top, 2));
        for (std::uint64_t i = 1; i <= 16; ++i) {
            objects.push_back(container(0xA, {i + 1, i + 1}, 2));
        }
        objects.push_back(ascii("x"));
        objects.push_back(ascii("y"));
        return assemble(objects, {.refSize = 2});
    };
    expectVerdicts({
        {"one less", doc(0), ""},
        {"exactly at the limit", doc(1), ""},
        {"one past", doc(2), "reaches more than 262144 objects"},
    });
    Log::clear();
    EXPECT_FALSE(parse(doc(2)).has_value());
    EXPECT_TRUE(Log::contains("property list refused: it reaches more than 262144 objects"));
}

// The depth limit counts containers on a path, the top one included: 128 are read, 129 are not,
// whatever kind the containers are and wherever the deepest path lies.
TEST(BinaryPlistEdges, DepthHoldsAtTheLimitAndRefusesOneLevelMore) {
    using namespace bplist;
    ASSERT_EQ(Plist::kMaxDepth, 128);
    // `levels` containers, each holding the next (a dictionary through its value), the innermost
    // holding a string: object `levels` is the string, `levels + 1` the key.
    auto chain = [](int levels, unsigned kind) {
        std::vector<std::string> objects;
        const std::uint64_t key = levels + 1;
        for (int i = 0; i < levels; ++i) {
            const std::uint64_t next = i + 1;
            objects.push_back(kind == 0xD ? container(0xD, {key, next}, 2) : container(0xA, {next}, 2));
        }
        objects.push_back(ascii("leaf"));
        objects.push_back(ascii("key"));
        return assemble(objects, {.offsetSize = 2, .refSize = 2});
    };
    for (const unsigned kind : {0xAu, 0xDu}) {
        SCOPED_TRACE(kind == 0xA ? "arrays" : "dictionaries");
        expectVerdicts({
            {"128 levels", chain(128, kind), ""},
            {"129 levels", chain(129, kind), "nested deeper than 128 levels"},
        });
        EXPECT_TRUE(parse(chain(128, kind)).has_value());
        Log::clear();
        EXPECT_FALSE(parse(chain(129, kind)).has_value());
        EXPECT_TRUE(Log::contains("property list refused: nested deeper than 128 levels"));
    }
    // The limit is the caller's: the same document against a limit of its depth and one less.
    EXPECT_FALSE(fault(chain(5, 0xA), 5));
    EXPECT_TRUE(fault(chain(5, 0xA), 4));
    // A string beside a chain of 127 arrays under the top one: 128 levels; an empty array in place
    // of the innermost string is a level more.
    std::vector<std::string> objects;
    objects.push_back(container(0xA, {1, 2}, 2)); // top: a string, then the deep chain
    objects.push_back(ascii("shallow"));
    for (std::uint64_t i = 2; i < 2 + 127; ++i) {
        objects.push_back(container(0xA, {i + 1}, 2));
    }
    objects.push_back(ascii("leaf"));
    EXPECT_FALSE(fault(assemble(objects, {.offsetSize = 2, .refSize = 2})));
    objects.back() = container(0xA, {}, 2);
    EXPECT_TRUE(fault(assemble(objects, {.offsetSize = 2, .refSize = 2})));
}
