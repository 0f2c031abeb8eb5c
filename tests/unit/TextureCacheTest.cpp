/*
 * Loads pictures from a temporary directory through a TextureCache and checks when a texture is
 * shared, refused or dropped. The fixture makes the directory, empties the log and installs the
 * archive key before a test, then clears the key and deletes the directory afterwards. Tests write
 * PNG files or sealed archives there, ask the cache for them by path or by name, and compare the
 * returned pointers, the entry count and the log.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "stage/base/Log.h"
#include "stage/io/FileUtils.h"
#include "stage/io/Image.h"
#include "stage/io/TextureArchive.h"
#include "stage/render/TextureCache.h"

namespace fs = std::filesystem;
using namespace stage;

namespace {

constexpr TextureArchive::Key kKey = {11u, 22u, 33u, 44u};

class TextureCacheTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the unique name over the six X characters in place, so it needs a string
        // that can be changed, and that string is then the directory's path.
        std::string pattern = (fs::temp_directory_path() / "usagi-texcache-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        Log::clear();
        for (int i = 0; i < 4; ++i) {
            TextureArchive::setKeyPart(i, kKey[static_cast<std::size_t>(i)]);
        }
    }
    void TearDown() override {
        TextureArchive::clearKey();
        fs::remove_all(dir_);
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Every byte gets the shade, alpha included, so a shade of 200 is also a partly transparent
    // picture.
    RefPtr<Image> picture(int w, int h, std::uint8_t shade) const {
        return Image::createWithPixels(w, h,
                                       std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, shade));
    }
    // The key is a parameter so that a test can seal a file with another key than the installed
    // one.
    void writeArchive(const std::string& name, const Image& image, const TextureArchive::Key& key) const {
        const auto bytes = TextureArchive::encode(image, key);
        ASSERT_TRUE(FileUtils::writeFileAtomically(path(name), bytes.data(), bytes.size()));
    }

    fs::path dir_;
    TextureCache cache_;
};

} // namespace

TEST_F(TextureCacheTest, LoadsOnceAndHandsOutTheSameTexture) {
    ASSERT_TRUE(picture(5, 3, 9)->saveToFile(path("a.png")));
    const RefPtr<Texture2D> first = cache_.addImage(path("a.png"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pixelsWide(), 5);
    EXPECT_EQ(first->pixelsHigh(), 3);

    fs::remove(path("a.png")); // from now on only the cache can answer
    EXPECT_EQ(cache_.addImage(path("a.png")), first);
    EXPECT_EQ(cache_.getTextureForKey(path("a.png")), first);
    EXPECT_EQ(cache_.count(), 1u);
}

TEST_F(TextureCacheTest, ResourceNamesResolveThroughTheSearchPaths) {
    ASSERT_TRUE(picture(2, 2, 1)->saveToFile(path("r.png")));
    FileUtils& files = FileUtils::getInstance();
    // FileUtils is shared by all tests, so its search paths are kept here and put back at the end.
    const auto saved = files.getSearchPaths();
    files.setSearchPaths({dir_.string()});
    const RefPtr<Texture2D> byName = cache_.addImage("r.png");
    EXPECT_TRUE(byName);
    // The full path finds the entry made by the short name, so entries are kept under the resolved
    // path. Otherwise one file would be loaded twice.
    EXPECT_EQ(cache_.addImage(path("r.png")), byName);
    EXPECT_EQ(cache_.getTextureForKey("r.png"), byName);
    files.setSearchPaths(saved);
}

TEST_F(TextureCacheTest, ArchivesDecodeWithTheInstalledKey) {
    const RefPtr<Image> image = picture(7, 4, 200);
    writeArchive("s.pvr.ccz", *image, kKey);
    const RefPtr<Texture2D> texture = cache_.addImage(path("s.pvr.ccz"));
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->pixelsWide(), 7);
    // The byte must arrive as stored. Multiplied by its alpha, 200 would have become about 157.
    EXPECT_EQ(static_cast<const std::uint8_t*>(texture->surface()->pixels)[0], 200);
}

TEST_F(TextureCacheTest, FailedLoadsLeaveNoTextureBehind) {
    writeArchive("wrongkey.pvr.ccz", *picture(4, 4, 1), {1, 2, 3, 4});
    const std::vector<std::uint8_t> junk(64, 0x42);
    ASSERT_TRUE(FileUtils::writeFileAtomically(path("junk.png"), junk.data(), junk.size()));
    // Taken as a baseline because the count covers textures from anywhere, and only its change
    // matters here.
    const int live = Texture2D::liveCount();
    for (const char* name : {"wrongkey.pvr.ccz", "junk.png", "missing.png"}) {
        Log::clear();
        EXPECT_FALSE(cache_.addImage(path(name))) << name;
        EXPECT_EQ(Log::recent().size(), 1u) << name;
    }
    EXPECT_EQ(Texture2D::liveCount(), live);
    EXPECT_EQ(cache_.count(), 0u);
    // A failure is not remembered: once the file is good, it loads.
    writeArchive("wrongkey.pvr.ccz", *picture(4, 4, 1), kKey);
    EXPECT_TRUE(cache_.addImage(path("wrongkey.pvr.ccz")));
}

TEST_F(TextureCacheTest, RemoveUnusedKeepsTexturesSomeoneHolds) {
    ASSERT_TRUE(picture(2, 2, 1)->saveToFile(path("held.png")));
    ASSERT_TRUE(picture(2, 2, 2)->saveToFile(path("free.png")));
    const RefPtr<Texture2D> held = cache_.addImage(path("held.png"));
    // The returned reference is dropped at once, which leaves the cache as the only holder.
    cache_.addImage(path("free.png"));
    ASSERT_EQ(cache_.count(), 2u);
    cache_.removeUnusedTextures();
    EXPECT_EQ(cache_.count(), 1u);
    EXPECT_EQ(cache_.getTextureForKey(path("held.png")), held);
    // free.png is still on disk, so a null result also shows that this call only looks entries up
    // and does not load.
    EXPECT_FALSE(cache_.getTextureForKey(path("free.png")));
}
