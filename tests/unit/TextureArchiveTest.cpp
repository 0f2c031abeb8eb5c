/*
 * Seals small generated pictures into archives, opens them again, and checks that altered ones are
 * refused with a single log line giving the reason. Most tests pass the key to decode() directly;
 * the last one installs it part by part and uses the overload that takes no key. Damage is applied
 * at fixed byte offsets, either to the finished archive or to the inner texture before it is
 * sealed, so the two groups reach different checks. The log and the installed key are shared by
 * the whole process, hence the clearing around their use.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "stage/base/Log.h"
#include "stage/io/Image.h"
#include "stage/io/TextureArchive.h"

using stage::Image;
using stage::Log;
using stage::RefPtr;
using stage::TextureArchive;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr TextureArchive::Key kKey = {0x01234567u, 0x89abcdefu, 0xfedcba98u, 0x76543210u};

// Fills the picture with bytes that depend only on position and seed, so two calls with the same
// arguments give equal images. At i = 0, seed 1 gives 17 and seed 2 gives 34. At i = 32 with seed
// 0, 992 ^ 1 is 993, stored as 225.
RefPtr<Image> pattern(int w, int h, int seed = 0) {
    Bytes px(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < px.size(); ++i) {
        px[i] = static_cast<std::uint8_t>((i * 31 + seed * 17) ^ (i >> 5));
    }
    return Image::createWithPixels(w, h, std::move(px));
}

// Writes the value lowest byte first, over four bytes that must already exist: 5000 is 0x1388 and
// becomes 88 13 00 00.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// Decodes expecting failure: null, exactly one log line, naming the file and the reason.
void expectRefused(const Bytes& bytes, const std::string& reason, const TextureArchive::Key& key = kKey) {
    Log::clear();
    EXPECT_FALSE(TextureArchive::decode(bytes.data(), bytes.size(), key, "sheet.pvr.ccz"));
    const auto lines = Log::recent();
    // Stops this helper before lines[0] is read from an empty list. An ASSERT leaves only the
    // function it stands in, so the calling test goes on to its next case.
    ASSERT_EQ(lines.size(), 1u) << reason;
    EXPECT_NE(lines[0].find("sheet.pvr.ccz"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(reason), std::string::npos) << lines[0];
}

} // namespace

TEST(TextureArchiveTest, RoundTripIsPixelExactAndRepeatable) {
    // Odd and unequal sides, so swapped dimensions or an assumed power of two would show.
    const RefPtr<Image> image = pattern(33, 17);
    const Bytes archive = TextureArchive::encode(*image, kKey);
    ASSERT_GT(archive.size(), TextureArchive::kHeaderSize);
    // Equal input must give equal bytes, so the nonce has to be derived from the input and cannot
    // be random.
    EXPECT_EQ(TextureArchive::encode(*image, kKey), archive);

    const RefPtr<Image> back = TextureArchive::decode(archive.data(), archive.size(), kKey, "sheet.pvr.ccz");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width(), 33);
    EXPECT_EQ(back->height(), 17);
    EXPECT_EQ(back->pixels(), image->pixels());
}

TEST(TextureArchiveTest, KeyAndContentBothChangeTheNonceAndCiphertext) {
    const Bytes a = TextureArchive::encode(*pattern(16, 16, 1), kKey);
    const Bytes b = TextureArchive::encode(*pattern(16, 16, 2), kKey);
    TextureArchive::Key other = kKey;
    // One flipped bit in the last key word has to be enough to change the nonce, which lies in
    // bytes 8 to 15.
    other[3] ^= 1;
    const Bytes c = TextureArchive::encode(*pattern(16, 16, 1), other);
    const Bytes nonceA(a.begin() + 8, a.begin() + 16);
    EXPECT_NE(nonceA, Bytes(b.begin() + 8, b.begin() + 16));
    EXPECT_NE(nonceA, Bytes(c.begin() + 8, c.begin() + 16));
    // Nothing of the zlib stream shows through: its usual first byte pair is not at the payload start.
    EXPECT_FALSE(a[32] == 0x78 && a[33] == 0xDA);
}

TEST(TextureArchiveTest, DamageAndWrongKeysAreToldApartAndRefused) {
    const Bytes good = TextureArchive::encode(*pattern(20, 12), kKey);
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        const char* reason;
    };
    // The reasons fix the order of the checks: magic, then version, then length, then check value.
    // A flipped key check at byte 24 must read as a failed check value, not as a wrong key, so the
    // check value is compared first. In the last case, 0xFFFFFFF0 plus a 32-byte header wraps to
    // 0x10 in 32 bits, and a sum done that way would seem to fit the file.
    const Case cases[] = {
        {"empty", [](Bytes& b) { b.clear(); }, "bad magic"},
        {"magic", [](Bytes& b) { b[0] = 'X'; }, "bad magic"},
        {"version", [](Bytes& b) { b[4] = 2; }, "unsupported format version 2"},
        {"reserved", [](Bytes& b) { b[7] = 1; }, "unsupported format version"},
        {"cut in the header", [](Bytes& b) { b.resize(20); }, "truncated"},
        {"cut by one byte", [](Bytes& b) { b.pop_back(); }, "truncated"},
        {"cut to the header", [](Bytes& b) { b.resize(TextureArchive::kHeaderSize); }, "truncated"},
        {"trailing byte", [](Bytes& b) { b.push_back(0); }, "damaged"},
        {"nonce", [](Bytes& b) { b[9] ^= 0x40; }, "check value"},
        {"texture length", [](Bytes& b) { b[16] ^= 1; }, "check value"},
        {"key check", [](Bytes& b) { b[24] ^= 1; }, "check value"},
        {"check value", [](Bytes& b) { b[31] ^= 0x80; }, "check value"},
        {"payload", [](Bytes& b) { b[b.size() / 2] ^= 0x10; }, "check value"},
        {"huge payload length", [](Bytes& b) { put32(b, 20, 0xFFFFFFF0u); }, "truncated"},
    };
    for (const Case& c : cases) {
        Bytes bytes = good;
        c.damage(bytes);
        SCOPED_TRACE(c.name);
        expectRefused(bytes, c.reason);
    }
    TextureArchive::Key wrong = kKey;
    // The archive itself is intact here, so its check value still matches and the key alone is to
    // blame.
    wrong[0] ^= 0x100;
    expectRefused(good, "wrong texture key", wrong);
}

TEST(TextureArchiveTest, NoSingleFlippedByteAnywhereYieldsATexture) {
    const Bytes good = TextureArchive::encode(*pattern(6, 5), kKey);
    for (std::size_t i = 0; i < good.size(); ++i) {
        // The lowest and the highest bit are tried at every position, header included. XOR with a
        // nonzero bit changes the byte whatever it held.
        for (const std::uint8_t bit : {0x01, 0x80}) {
            Bytes bytes = good;
            bytes[i] ^= bit;
            Log::clear();
            EXPECT_FALSE(TextureArchive::decode(bytes.data(), bytes.size(), kKey, "x")) << "byte " << i;
            EXPECT_EQ(Log::recent().size(), 1u) << "byte " << i;
        }
    }
}

TEST(TextureArchiveTest, WellSealedButUnusableTexturesAreRefused) {
    // The inner texture before sealing. Each case changes it and then seals it correctly, so key
    // and check value pass and the refusal must come from reading the texture.
    const Bytes pvr = TextureArchive::pvrTexture(*pattern(8, 4));
    struct Case {
        const char* name;
        std::function<void(Bytes&)> change;
        const char* reason;
    };
    // Offset 24 holds the height, 28 the width and 44 the number of mip levels. A width of 4097
    // also disagrees with the pixel data, yet must be refused for its shape, so the limits come
    // before the byte count. With 1000 rows the shape is allowed, but 8 x 1000 x 4 is 32000 bytes
    // and only 128 are there.
    const Case cases[] = {
        {"not a texture", [](Bytes& b) { b.assign(100, 7); }, "not a PVR version 3"},
        {"too short for a header", [](Bytes& b) { b.resize(20); }, "implausible lengths"},
        {"compressed format", [](Bytes& b) { put32(b, 12, 0); }, "not straight-alpha RGBA 8888"},
        {"premultiplied", [](Bytes& b) { put32(b, 4, 2); }, "not straight-alpha RGBA 8888"},
        {"mip levels", [](Bytes& b) { put32(b, 44, 3); }, "unsupported texture shape"},
        {"too wide", [](Bytes& b) { put32(b, 28, 5000); }, "unsupported texture shape"},
        {"one column past the widest", [](Bytes& b) { put32(b, 28, 4097); }, "unsupported texture shape"},
        {"one row past the tallest", [](Bytes& b) { put32(b, 24, 4097); }, "unsupported texture shape"},
        {"pixels to spare", [](Bytes& b) { b.insert(b.end(), 4, 0); }, "needs"},
        {"pixels missing", [](Bytes& b) { b.resize(b.size() - 4); }, "needs"},
        {"claims more rows", [](Bytes& b) { put32(b, 24, 1000); }, "needs"},
    };
    for (const Case& c : cases) {
        Bytes texture = pvr;
        c.change(texture);
        SCOPED_TRACE(c.name);
        expectRefused(TextureArchive::seal(texture, kKey), c.reason);
    }
}

TEST(TextureArchiveTest, InstalledKeyIsNeededAndUsed) {
    const Bytes archive = TextureArchive::encode(*pattern(4, 4), kKey);
    // The installed key outlives a test, so one left by an earlier test must go before the parts
    // are counted.
    TextureArchive::clearKey();
    for (int i = 0; i < 3; ++i) {
        TextureArchive::setKeyPart(i, kKey[static_cast<std::size_t>(i)]);
    }
    // Three of the four parts are set, and a partial key must count as none.
    EXPECT_FALSE(TextureArchive::hasKey());
    Log::clear();
    EXPECT_FALSE(TextureArchive::decode(archive.data(), archive.size(), "a.pvr.ccz"));
    EXPECT_TRUE(Log::contains("no texture key"));

    TextureArchive::setKeyPart(4, 0); // ignored, with a line
    EXPECT_TRUE(Log::contains("outside 0-3"));
    EXPECT_FALSE(TextureArchive::hasKey());
    TextureArchive::setKeyPart(3, kKey[3]);
    ASSERT_TRUE(TextureArchive::hasKey());
    EXPECT_TRUE(TextureArchive::decode(archive.data(), archive.size(), "a.pvr.ccz"));
    TextureArchive::clearKey();
}
