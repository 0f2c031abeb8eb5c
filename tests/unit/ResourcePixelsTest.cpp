// The pictures are recompressed for a smaller download; every pixel must survive that. The asset
// script records what each picture decoded to before (assets/pixels.txt); the engine's own decoder
// must read exactly those pixels from the committed files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "stage/io/Image.h"

namespace {

std::uint64_t fnv1a64(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const std::uint8_t b : bytes) {
        h = (h ^ b) * 0x100000001b3ull;
    }
    return h;
}

TEST(ResourcePixels, EveryRecompressedPictureDecodesToThePixelsItWasRenderedWith) {
    std::ifstream table(std::string(USAGI_SOURCE_DIR) + "/assets/pixels.txt");
    ASSERT_TRUE(table) << "assets/pixels.txt is missing (assets/render.sh writes it)";
    int checked = 0;
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string name;
        int w = 0;
        int h = 0;
        std::string digest;
        ASSERT_TRUE(static_cast<bool>(fields >> name >> w >> h >> digest)) << "bad line: " << line;
        const auto image = stage::Image::createFromFile(std::string(USAGI_SOURCE_DIR) + "/" + name);
        ASSERT_TRUE(image) << name;
        EXPECT_EQ(image->width(), w) << name;
        EXPECT_EQ(image->height(), h) << name;
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(fnv1a64(image->pixels())));
        EXPECT_EQ(text, digest) << name << " decodes to other pixels than it was rendered with";
        ++checked;
    }
    // Every picture the game and the page load directly.
    EXPECT_GE(checked, 12);
}

} // namespace
