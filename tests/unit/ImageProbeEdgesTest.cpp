// The picture header probe reads only the bytes it was given: each header is read whole at its
// exact length and refused one byte shorter. The bytes lie in buffers of their own size, so the
// sanitizer run shows a read one past them.
#include <gtest/gtest.h>

#include <vector>

#include "stage/io/Image.h"

using stage::Image;

namespace {
std::optional<Image::Header> probe(std::vector<std::uint8_t> bytes, std::size_t keep) {
    bytes.resize(keep);
    bytes.shrink_to_fit();
    const std::vector<std::uint8_t> exact(bytes.begin(), bytes.end());
    return Image::probe(exact.data(), exact.size());
}
} // namespace

TEST(ImageProbeEdges, HeadersReadWholeAtTheirLengthAndRefusedOneByteShorter) {
    // Signature, the IHDR chunk's length and type, width 640 and height 1136.
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H',
                                           'D',  'R', 0,   0,   2,    0x80, 0,    0,    4, 0x70};
    // Start of image, then a baseline frame header: length 17, precision 8, height 32, width 64.
    const std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x20, 0x00, 0x40};
    // The same after an APP0 segment of four bytes.
    const std::vector<std::uint8_t> later = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, 0xFF,
                                             0xC2, 0x00, 0x11, 0x08, 0x00, 0x20, 0x00, 0x40};
    struct Case {
        const char* what;
        const std::vector<std::uint8_t>& bytes;
        Image::Format format;
        int width, height;
    };
    const Case cases[] = {
        {"PNG", png, Image::Format::Png, 640, 1136},
        {"JPEG", jpeg, Image::Format::Jpeg, 64, 32},
        {"JPEG after another segment", later, Image::Format::Jpeg, 64, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto whole = probe(c.bytes, c.bytes.size());
        ASSERT_TRUE(whole.has_value());
        EXPECT_EQ(whole->format, c.format);
        EXPECT_EQ(whole->width, c.width);
        EXPECT_EQ(whole->height, c.height);
        for (std::size_t keep = 0; keep < c.bytes.size(); ++keep) {
            EXPECT_FALSE(probe(c.bytes, keep).has_value()) << keep << " bytes";
        }
    }
}
