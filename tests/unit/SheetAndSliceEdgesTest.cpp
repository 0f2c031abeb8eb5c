// Edges of the picture parts a sheet or a nine-slice names: a sheet string with more numbers than
// its field holds is refused (the sanitizer build sees the write past the field if it is not), and
// a nine-slice given no part takes the whole picture.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "stage/base/Log.h"
#include "stage/headless/Headless.h"
#include "stage/io/Image.h"
#include "stage/render/SpriteFrameCache.h"
#include "stage/render/TextureCache.h"
#include "stage/ui/Scale9Sprite.h"

using namespace stage;

namespace {

// The rect and offset strings go into the XML as they are, so a caller can pass text with too many
// numbers and have it reach the sheet reader unchanged.
std::string frameEntry(const std::string& name, const std::string& rect, const std::string& offset) {
    return "<key>" + name + "</key><dict><key>frame</key><string>" + rect + "</string><key>offset</key><string>" +
           offset + "</string><key>rotated</key><false/></dict>";
}

// Every byte, alpha included, is 200. The width is widened to size_t before the multiplication,
// and a failed save ends only this helper, not the test that called it.
void writePicture(const std::string& path, int w, int h) {
    ASSERT_TRUE(Image::createWithPixels(w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, 200))
                    ->saveToFile(path));
}

} // namespace

TEST(SheetAndSliceEdges, SheetStringsWithMoreNumbersThanTheirFieldAreRefused) {
    TempDir dir;
    writePicture(dir.path() + "/sheet.png", 64, 32);
    // A rect holds four numbers and an offset two. fiverect.png gives 5 and manyrect.png 16 for
    // the rect; threeoffset.png gives 3 and manyoffset.png 16 for the offset, so only good.png
    // fits both fields.
    const std::string frames =
        frameEntry("good.png", "{{0,0},{8,8}}", "{0,0}") + frameEntry("fiverect.png", "{{0,0},{8,8},{9}}", "{0,0}") +
        frameEntry("manyrect.png", "{{0,0},{8,8},{1,2,3,4,5,6,7,8,9,10,11,12}}", "{0,0}") +
        frameEntry("threeoffset.png", "{{0,0},{8,8}}", "{0,0,7}") +
        frameEntry("manyoffset.png", "{{0,0},{8,8}}", "{1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16}");
    std::ofstream(dir.path() + "/s.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>frames</key><dict>" + frames +
               "</dict><key>metadata</key><dict><key>textureFileName</key><string>sheet.png</string></dict></dict>"
               "</plist>\n";
    TextureCache textures;
    SpriteFrameCache cache{textures};
    // Emptied just before the load, so that the four lines counted below come from the four
    // refused frames.
    Log::clear();
    ASSERT_TRUE(cache.addSpriteFramesWithFile(dir.path() + "/s.plist"));
    EXPECT_EQ(cache.frameCount(), 1u);
    EXPECT_TRUE(cache.findSpriteFrame("good.png"));
    EXPECT_EQ(Log::recent().size(), 4u) << "a line for each frame left out";
}

TEST(SheetAndSliceEdges, ANineSliceGivenNoPartTakesTheWholePicture) {
    Headless::reset();
    Headless::setUp({});
    TempDir dir;
    writePicture(dir.path() + "/frame.png", 30, 20);
    struct Case {
        const char* name;
        Rect part;
        Size size;
    };
    // A part with either side zero counts as no part: 0 by 10 and 10 by 0 both give the full 30 by
    // 20. Only the last part has two real sides and keeps its own 12 by 10.
    const Case cases[] = {
        {"no part", Rect(), {30, 20}},
        {"no width", Rect(0, 0, 0, 10), {30, 20}},
        {"no height", Rect(0, 0, 10, 0), {30, 20}},
        {"a part", Rect(2, 2, 12, 10), {12, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto slice = Scale9Sprite::create(dir.path() + "/frame.png", c.part, Rect());
        ASSERT_TRUE(slice);
        EXPECT_EQ(slice->getOriginalSize().width, c.size.width);
        EXPECT_EQ(slice->getOriginalSize().height, c.size.height);
    }
    Headless::reset();
}
