/*
 * Checks reading and writing of pictures: pixels survive a round trip through a file, sizes are
 * known from the header alone, and bad or oversize input is refused with a log line. Pictures come
 * from checker(), which makes real pixels, or from pngHeader() and jpegHeader(), which make a
 * believable header with garbage behind it. The fixture gives each test an empty folder and an
 * empty log, since several tests count the files or the log lines left behind.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "stage/base/Log.h"
#include "stage/io/Image.h"

namespace fs = std::filesystem;
using stage::Image;
using stage::Log;
using stage::RefPtr;

namespace {

class ImageTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the six X's in place, so the pattern has to be a
        // writable string and is only a usable path after the call.
        std::string pattern = (fs::temp_directory_path() / "usagi-image-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        Log::clear();
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

// Makes a picture whose neighbouring pixels differ in every channel. The values wrap at 256: pixel
// 37 has red 259, stored as 3, and pixel 256 has blue -1, stored as 255. It takes at least 256
// pixels to meet every alpha value.
RefPtr<Image> checker(int w, int h) {
    // The width is widened before multiplying, so the byte count is worked out in size_t and not
    // in int.
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (int i = 0; i < w * h; ++i) {
        px[i * 4 + 0] = static_cast<std::uint8_t>(i * 7);
        px[i * 4 + 1] = static_cast<std::uint8_t>(i * 13);
        px[i * 4 + 2] = static_cast<std::uint8_t>(255 - i);
        // Every alpha from fully clear to opaque, including the 1 and 254 that premultiplying would lose.
        px[i * 4 + 3] = static_cast<std::uint8_t>(i % 256);
    }
    return Image::createWithPixels(w, h, std::move(px));
}

std::vector<std::uint8_t> pngHeader(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                   0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    // Width, then height, each as four bytes with the highest first: 5000 is 0x1388 and becomes 0,
    // 0, 0x13, 0x88.
    for (std::uint32_t v : {w, h}) {
        for (int s = 24; s >= 0; s -= 8) {
            b.push_back(static_cast<std::uint8_t>(v >> s));
        }
    }
    // The last four of these bytes stand where the chunk's checksum belongs and are the same for
    // every size, so the header is good for a size check but is no valid chunk.
    b.insert(b.end(), {8, 6, 0, 0, 0, 0xde, 0xad, 0xbe, 0xef});
    b.resize(200, 0x55); // garbage where the image data would be
    return b;
}

// A JPEG frame header gives the height before the width, two bytes each: 60000 is 0xEA60 and
// becomes 0xEA, 0x60. Sizes above 65535 would lose their upper bits. A short segment stands before
// the frame header, so a reader has to step over it to find the size.
std::vector<std::uint8_t> jpegHeader(int w, int h) {
    std::vector<std::uint8_t> b = {0xFF,
                                   0xD8,
                                   0xFF,
                                   0xE0,
                                   0,
                                   4,
                                   'J',
                                   'F',
                                   0xFF,
                                   0xC0,
                                   0,
                                   11,
                                   8,
                                   static_cast<std::uint8_t>(h >> 8),
                                   static_cast<std::uint8_t>(h),
                                   static_cast<std::uint8_t>(w >> 8),
                                   static_cast<std::uint8_t>(w),
                                   1,
                                   1,
                                   0x11,
                                   0};
    b.resize(200, 0x55);
    return b;
}

} // namespace

TEST_F(ImageTest, PngRoundTripKeepsEveryPixelAndAlphaExactly) {
    // 37 by 11 is 407 pixels, enough for checker() to go through all 256 alpha values, and the odd
    // sides would show a mix-up of width and height.
    const RefPtr<Image> original = checker(37, 11);
    ASSERT_TRUE(original->saveToFile(path("pic.png")));
    const RefPtr<Image> back = Image::createFromFile(path("pic.png"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width(), 37);
    EXPECT_EQ(back->height(), 11);
    EXPECT_EQ(back->pixels(), original->pixels());
    // The atomic write leaves nothing beside the picture.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(ImageTest, JpegRoundTripKeepsSizeAndRoughColour) {
    std::vector<std::uint8_t> px(24 * 16 * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = 200, px[i + 1] = 80, px[i + 2] = 30, px[i + 3] = 255;
    }
    // The format is taken from the file name's extension, and capitals must do as well as small
    // letters.
    ASSERT_TRUE(Image::createWithPixels(24, 16, px)->saveToFile(path("pic.JPEG")));
    const RefPtr<Image> back = Image::createFromFile(path("pic.JPEG"));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->width(), 24);
    ASSERT_EQ(back->height(), 16);
    // JPEG loses detail, so colours are compared within 6 steps, and on a single flat colour to
    // keep the loss small. It stores no alpha, so every pixel has to come back fully opaque.
    const std::uint8_t* p = back->pixelAt(12, 8);
    EXPECT_NEAR(p[0], 200, 6);
    EXPECT_NEAR(p[1], 80, 6);
    EXPECT_NEAR(p[2], 30, 6);
    EXPECT_EQ(p[3], 255);
}

TEST_F(ImageTest, ProbeReadsDimensionsOfRealFilesWithoutDecoding) {
    // 300 does not fit in one byte (0x012C), so a probe that reads only the low byte of the width
    // would report 44.
    const RefPtr<Image> pic = checker(300, 7);
    for (const Image::Format format : {Image::Format::Png, Image::Format::Jpeg}) {
        const std::vector<std::uint8_t> bytes = pic->encode(format);
        const auto header = Image::probe(bytes.data(), bytes.size());
        ASSERT_TRUE(header);
        EXPECT_EQ(header->format, format);
        EXPECT_EQ(header->width, 300);
        EXPECT_EQ(header->height, 7);
    }
}

TEST_F(ImageTest, OversizePicturesAreRefusedBeforeAnyPixelIsDecoded) {
    // The headers claim huge sizes over garbage: refusal must come from the header check, since a
    // decoder would fail on the garbage with a different message.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // As a signed int 0xFFFFFFFF is -1, which a plain "greater than the limit" check would let
    // through.
    const Case cases[] = {
        {"wide png", pngHeader(5000, 10)},
        {"tall png", pngHeader(10, 4097)},
        {"png beyond int", pngHeader(0xFFFFFFFFu, 1)},
        {"wide jpeg", jpegHeader(4097, 2)},
        {"tall jpeg", jpegHeader(2, 60000)},
    };
    for (const Case& c : cases) {
        Log::clear();
        EXPECT_FALSE(
            Image::createFromData(c.bytes.data(), c.bytes.size(), Image::kDefaultMaxDimension, c.name))
            << c.name;
        // Exactly one line: the refusal must not be followed by a second complaint from a decoder.
        ASSERT_EQ(Log::recent().size(), 1u) << c.name;
        EXPECT_NE(Log::recent()[0].find("not decoded"), std::string::npos) << Log::recent()[0];
    }
    // A real, valid picture above the caller's own limit.
    const std::vector<std::uint8_t> png = checker(16, 16)->encode(Image::Format::Png);
    // The limit itself is allowed: a 16 by 16 picture fails at 8 and passes at 16.
    EXPECT_FALSE(Image::createFromData(png.data(), png.size(), 8));
    EXPECT_TRUE(Image::createFromData(png.data(), png.size(), 16));
}

TEST_F(ImageTest, BrokenDataFailsWithOneLogLine) {
    const std::vector<std::uint8_t> png = checker(40, 40)->encode(Image::Format::Png);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // 33 bytes are the signature (8) and the whole IHDR chunk (4 + 4 + 13 + 4), so the size reads
    // well and the failure has to come from the missing image data.
    const Case cases[] = {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
        {"header only", std::vector<std::uint8_t>(png.begin(), png.begin() + 33)},
        {"cut in half", std::vector<std::uint8_t>(png.begin(), png.begin() + png.size() / 2)},
        {"zero size", pngHeader(0, 5)},
    };
    for (const Case& c : cases) {
        Log::clear();
        EXPECT_FALSE(
            Image::createFromData(c.bytes.data(), c.bytes.size(), Image::kDefaultMaxDimension, c.name))
            << c.name;
        EXPECT_EQ(Log::recent().size(), 1u) << c.name;
    }
    Log::clear();
    EXPECT_FALSE(Image::createFromFile(path("missing.png")));
    EXPECT_TRUE(Log::contains("cannot read"));
}

TEST_F(ImageTest, FailedSaveLeavesTheOldFileAlone) {
    ASSERT_TRUE(checker(4, 4)->saveToFile(path("keep.png")));
    const auto before = fs::file_size(path("keep.png"));

    // Both saves fail for different reasons, an extension with no known format and a folder that
    // is not there. Neither may leave a file of its own or change the earlier picture.
    EXPECT_FALSE(checker(8, 8)->saveToFile(path("keep.bmp")));
    EXPECT_TRUE(Log::contains("unknown picture format"));
    EXPECT_FALSE(checker(8, 8)->saveToFile(path("no-such-dir/keep.png")));
    EXPECT_EQ(fs::file_size(path("keep.png")), before);
    EXPECT_FALSE(fs::exists(path("keep.bmp")));
}
