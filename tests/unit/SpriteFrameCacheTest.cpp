/*
 * Drives the sprite frame cache with property lists and PNG textures written into a temporary
 * directory. A sheet is built as text, saved, loaded through the frame cache, which takes its
 * pictures from the texture cache, and then checked by frame name, object identity, counts and log
 * lines. The log is global, so it is cleared before lines are counted. Most tests work on the
 * fixture's own pair of caches; one uses the engine-wide instances and empties them when it ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "stage/base/Log.h"
#include "stage/io/Image.h"
#include "stage/render/SpriteFrameCache.h"
#include "stage/render/TextureCache.h"
#include "stage/scene/Sprite.h"

namespace fs = std::filesystem;
using namespace stage;

namespace {

// Both arguments are spliced in as raw XML, so an empty metadata string gives an empty dict: a
// sheet without a format number or a texture name.
std::string plist(const std::string& frames, const std::string& metadata) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>frames</key><dict>" +
           frames + "</dict><key>metadata</key><dict>" + metadata + "</dict></dict></plist>\n";
}

// The rect is pasted unparsed so that tests can pass broken text. Its size is that of the upright
// picture even when rotated is true.
std::string format2Frame(const std::string& name, const std::string& rect, bool rotated = false) {
    return "<key>" + name + "</key><dict><key>frame</key><string>" + rect +
           "</string><key>offset</key><string>{0,0}</string><key>rotated</key>" +
           (rotated ? "<true/>" : "<false/>") + "</dict>";
}

// Gives each test a new directory with a 64 by 32 sheet.png in it and its own pair of caches, so
// nothing loaded by one test is seen by the next.
class SpriteFrameCacheTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer, and dir_ is taken
        // from the string only after the call has succeeded.
        std::string pattern = (fs::temp_directory_path() / "usagi-frames-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        Log::clear();
        writeTexture("sheet.png", 64, 32);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    void write(const std::string& name, const std::string& text) const { std::ofstream(path(name)) << text; }
    void writeTexture(const std::string& name, int w, int h) const {
        // A failed save marks the test as failed but returns only from this helper; the caller
        // goes on.
        ASSERT_TRUE(
            Image::createWithPixels(w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, 90))
                ->saveToFile(path(name)));
    }

    fs::path dir_;
    // Must stay above frames_, which is built from it: members are constructed in this order and
    // destroyed in reverse, so the frame cache goes first.
    TextureCache textures_;
    SpriteFrameCache frames_{textures_};
};

} // namespace

TEST_F(SpriteFrameCacheTest, ReadsEverySheetFormat) {
    struct Case {
        const char* name;
        std::string frameXml;
        std::string metadata;
        Rect rect; // in the texture
        bool rotated;
        Vec2 offset;
        Size original;
    };
    const std::string meta2 =
        "<key>format</key><integer>2</integer><key>textureFileName</key><string>sheet.png</string>";
    // Format 0 gives an original width of -14 and 14 is expected, so the sign is dropped. In the
    // rotated case the sheet says 12 by 5 but the rect in the texture is 5 by 12, while the
    // original size stays 12 by 5. That case's offset also has blanks inside the braces, which
    // must be tolerated.
    const Case cases[] = {
        {"format 0",
         "<key>f.png</key><dict><key>x</key><integer>3</integer><key>y</key><integer>4</integer><key>width</"
         "key>"
         "<integer>10</integer><key>height</key><integer>6</integer><key>offsetX</key><real>1.5</real>"
         "<key>offsetY</key><real>-2</real><key>originalWidth</key><integer>-14</integer>"
         "<key>originalHeight</key><integer>9</integer></dict>",
         "<key>format</key><integer>0</integer>", Rect(3, 4, 10, 6), false, Vec2(1.5f, -2), Size(14, 9)},
        {"format 1",
         "<key>f.png</key><dict><key>frame</key><string>{{1,2},{8,5}}</string><key>offset</key>"
         "<string>{0,1}</string><key>sourceSize</key><string>{8,7}</string></dict>",
         "<key>format</key><integer>1</integer>", Rect(1, 2, 8, 5), false, Vec2(0, 1), Size(8, 7)},
        {"format 2 rotated",
         "<key>f.png</key><dict><key>frame</key><string>{{20,2},{12,5}}</string><key>offset</key>"
         "<string>{ -1 , 0 "
         "}</string><key>rotated</key><true/><key>sourceSize</key><string>{12,5}</string></dict>",
         meta2, Rect(20, 2, 5, 12), true, Vec2(-1, 0), Size(12, 5)},
        {"format 3",
         "<key>f.png</key><dict><key>textureRect</key><string>{{40,10},{6,6}}</string><key>textureRotated</"
         "key>"
         "<false/><key>spriteOffset</key><string>{2,2}</string><key>spriteSourceSize</key><string>{10,10}</"
         "string>"
         "<key>aliases</key><array><string>alias.png</string></array></dict>",
         "<key>format</key><integer>3</integer>", Rect(40, 10, 6, 6), false, Vec2(2, 2), Size(10, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case reuses the path sheet.plist, and a sheet already loaded is not read again, so
        // the cache has to be emptied first.
        frames_.removeSpriteFrames();
        // Without textureFileName the sheet's own name with .png is the texture.
        write("sheet.plist", plist(c.frameXml, c.metadata));
        ASSERT_TRUE(frames_.addSpriteFramesWithFile(path("sheet.plist")));
        const RefPtr<SpriteFrame> f = frames_.getSpriteFrameByName("f.png");
        ASSERT_TRUE(f);
        EXPECT_EQ(f->rect(), c.rect);
        EXPECT_EQ(f->isRotated(), c.rotated);
        EXPECT_EQ(f->offset(), c.offset);
        EXPECT_EQ(f->originalSize(), c.original);
        EXPECT_EQ(f->name(), "f.png");
        EXPECT_EQ(f->texture()->pixelsWide(), 64);
    }
    // The last case's sheet is still loaded here. An alias must give the very same frame object,
    // not an equal copy.
    EXPECT_EQ(frames_.findSpriteFrame("alias.png"), frames_.findSpriteFrame("f.png"));
}

TEST_F(SpriteFrameCacheTest, SecondLoadReturnsAtOnceAndChangesNothing) {
    // The metadata is empty, so the texture comes only from the second argument of the load.
    write("s.plist",
          plist(format2Frame("a.png", "{{0,0},{4,4}}") + format2Frame("b.png", "{{6,0},{4,4}}"), ""));
    ASSERT_TRUE(frames_.addSpriteFramesWithFile(path("s.plist"), path("sheet.png")));
    const RefPtr<SpriteFrame> a = frames_.getSpriteFrameByName("a.png");
    const RefPtr<SpriteFrame> b = frames_.getSpriteFrameByName("b.png");
    ASSERT_TRUE(a && b);
    const int live = Texture2D::liveCount();

    // With the files gone, any attempt to read them again would fail the load.
    fs::remove(path("s.plist"));
    fs::remove(path("sheet.png"));
    Log::clear();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(frames_.addSpriteFramesWithFile(path("s.plist"), path("sheet.png")));
    }
    EXPECT_TRUE(frames_.isSheetLoaded(path("s.plist")));
    EXPECT_EQ(frames_.findSpriteFrame("a.png"), a);
    EXPECT_EQ(frames_.findSpriteFrame("b.png"), b);
    EXPECT_EQ(frames_.frameCount(), 2u);
    EXPECT_EQ(Texture2D::liveCount(), live);
    EXPECT_TRUE(Log::recent().empty());
}

TEST_F(SpriteFrameCacheTest, MissingFrameNamesAndMissingTexturesFailCleanly) {
    Log::clear();
    EXPECT_FALSE(frames_.getSpriteFrameByName("nope.png"));
    ASSERT_EQ(Log::recent().size(), 1u);
    EXPECT_NE(Log::recent()[0].find("nope.png"), std::string::npos);

    write("t.plist", plist(format2Frame("a.png", "{{0,0},{4,4}}"),
                           "<key>textureFileName</key><string>later.png</string>"));
    // The texture is absent, so the whole load fails: no frame is kept, the sheet is not marked as
    // loaded, and the log names the missing file.
    EXPECT_FALSE(frames_.addSpriteFramesWithFile(path("t.plist")));
    EXPECT_FALSE(frames_.isSheetLoaded(path("t.plist")));
    EXPECT_EQ(frames_.frameCount(), 0u);
    EXPECT_TRUE(Log::contains("later.png"));

    // Not remembered as loaded: once the texture is there, the same call succeeds.
    writeTexture("later.png", 8, 8);
    EXPECT_TRUE(frames_.addSpriteFramesWithFile(path("t.plist")));
    EXPECT_TRUE(frames_.findSpriteFrame("a.png"));

    // missing.plist is never written; notplist.plist exists but does not parse. Either way the
    // load fails with exactly one log line.
    for (const char* bad : {"missing.plist", "notplist.plist"}) {
        Log::clear();
        write("notplist.plist", "this is not a property list");
        EXPECT_FALSE(frames_.addSpriteFramesWithFile(path(bad))) << bad;
        EXPECT_EQ(Log::recent().size(), 1u) << bad;
    }
}

TEST_F(SpriteFrameCacheTest, BadFramesAreSkippedAndTheRestLoad) {
    // The texture is 64 by 32. good.png fills it exactly, so touching the edge is allowed.
    // outside.png ends at 60 + 8 = 68; rotatedout.png lies 8 wide and 40 high, past 32;
    // negative.png starts at -1; empty.png has no width; garbled.png has three numbers and
    // words.png none. Each of the six bad ones costs one log line.
    const std::string frames =
        format2Frame("good.png", "{{0,0},{64,32}}") + format2Frame("outside.png", "{{60,0},{8,8}}") +
        format2Frame("rotatedout.png", "{{0,0},{40,8}}", true) +
        format2Frame("negative.png", "{{-1,0},{4,4}}") + format2Frame("empty.png", "{{0,0},{0,4}}") +
        format2Frame("garbled.png", "{{0,0},{4}}") + format2Frame("words.png", "{{a,b},{c,d}}");
    write("s.plist", plist(frames, "<key>textureFileName</key><string>sheet.png</string>"));
    ASSERT_TRUE(frames_.addSpriteFramesWithFile(path("s.plist")));
    EXPECT_EQ(frames_.frameCount(), 1u);
    EXPECT_TRUE(frames_.findSpriteFrame("good.png"));
    EXPECT_EQ(Log::recent().size(), 6u);
}

TEST_F(SpriteFrameCacheTest, RemovingASheetKeepsFramesAnotherSheetReplaced) {
    write("one.plist",
          plist(format2Frame("shared.png", "{{0,0},{4,4}}") + format2Frame("own.png", "{{8,0},{4,4}}"),
                "<key>textureFileName</key><string>sheet.png</string>"));
    write("two.plist", plist(format2Frame("shared.png", "{{0,8},{4,4}}"),
                             "<key>textureFileName</key><string>sheet.png</string>"));
    ASSERT_TRUE(frames_.addSpriteFramesWithFile(path("one.plist")));
    // The later load replaces shared.png, which from then on belongs to two.plist; its y of 8
    // instead of 0 shows it.
    ASSERT_TRUE(frames_.addSpriteFramesWithFile(path("two.plist")));
    const RefPtr<SpriteFrame> shared = frames_.findSpriteFrame("shared.png");
    EXPECT_EQ(shared->rect().origin.y, 8);

    // Only frames still owned by one.plist go: own.png disappears, while shared.png stays the same
    // object from two.plist.
    frames_.removeSpriteFramesFromFile(path("one.plist"));
    EXPECT_FALSE(frames_.isSheetLoaded(path("one.plist")));
    EXPECT_FALSE(frames_.findSpriteFrame("own.png"));
    EXPECT_EQ(frames_.findSpriteFrame("shared.png"), shared);

    frames_.removeSpriteFrames();
    EXPECT_EQ(frames_.frameCount(), 0u);
    EXPECT_FALSE(frames_.isSheetLoaded(path("two.plist")));
    ASSERT_TRUE(frames_.addSpriteFramesWithFile(path("two.plist")));
    // The old frame is still held here, so its address cannot be reused and the difference proves
    // that the reload made a new object.
    EXPECT_NE(frames_.findSpriteFrame("shared.png"), shared);
}

TEST_F(SpriteFrameCacheTest, SpritesLookInTheEngineCaches) {
    SpriteFrameCache& engine = SpriteFrameCache::getInstance();
    write("s.plist", plist(format2Frame("hooked.png", "{{2,2},{8,6}}"), ""));
    ASSERT_TRUE(engine.addSpriteFramesWithFile(path("s.plist"), path("sheet.png")));
    const RefPtr<Sprite> fromFrame = Sprite::createWithSpriteFrameName("hooked.png");
    ASSERT_TRUE(fromFrame);
    EXPECT_EQ(fromFrame->getSpriteFrame(), engine.findSpriteFrame("hooked.png").get());

    // Image files go through the engine's texture cache, size limit included.
    const RefPtr<Sprite> fromFile = Sprite::create(path("sheet.png"));
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(fromFile->getTexture(), TextureCache::getInstance().getTextureForKey(path("sheet.png")).get());
    // One pixel over the limit in width and one pixel high, which passes the limit without a large
    // file.
    writeTexture("huge.png", Image::kDefaultMaxDimension + 1, 1);
    Log::clear();
    EXPECT_FALSE(Sprite::create(path("huge.png")));
    EXPECT_TRUE(Log::contains("not decoded"));

    // The engine caches outlive the test, while the files behind their entries are deleted in
    // TearDown, so both are emptied here.
    engine.removeSpriteFrames();
    TextureCache::getInstance().removeAllTextures();
}

TEST_F(SpriteFrameCacheTest, EveryNumberOfAFrameMustBeFiniteAndInRange) {
    // Builds a format 0 entry in which one field is replaced by the given value. An empty field
    // name matches no key, so good.png keeps the defaults: a rect at 4,4 of 8 by 4 and an original
    // size of 4 by 4.
    auto oldest = [](const std::string& name, const std::string& field, const std::string& value) {
        std::string entry = "<key>" + name + "</key><dict>";
        for (const char* key : {"x", "y", "width", "height", "offsetX", "offsetY", "originalWidth",
                                "originalHeight"}) {
            const std::string v = key == field ? value : (std::string(key) == "width" ? "8" : "4");
            entry += std::string("<key>") + key + "</key><real>" + v + "</real>";
        }
        return entry + "</dict>";
    };
    // The search text includes the closing tag so that it finds the offset: the {0,0} inside the
    // rect is followed by a comma. The 5 is the length of {0,0}.
    const std::string frames = oldest("good.png", "", "") + oldest("nanw.png", "width", "nan") +
                               oldest("infx.png", "x", "inf") + oldest("nanoff.png", "offsetY", "nan") +
                               oldest("hugesrc.png", "originalWidth", "1e30") +
                               format2Frame("hugeoffset.png", "{{0,0},{4,4}}").replace(
                                   format2Frame("hugeoffset.png", "{{0,0},{4,4}}").find("{0,0}</string>"), 5,
                                   "{1e30,0}");
    write("s.plist", plist(frames, "<key>format</key><integer>0</integer><key>textureFileName</key>"
                                   "<string>sheet.png</string>"));
    ASSERT_TRUE(frames_.addSpriteFramesWithFile(path("s.plist")));
    EXPECT_EQ(frames_.frameCount(), 1u);
    EXPECT_TRUE(frames_.findSpriteFrame("good.png"));
}

// A sheet none of whose frames anyone holds lets go of its frames and so of its texture; asking for
// one of its frames by name later reads it again. A sheet with one frame in use stays whole.
TEST_F(SpriteFrameCacheTest, UnusedSheetsGoWithTheirTexturesAndComeBackByName) {
    writeTexture("used.png", 16, 8);
    writeTexture("idle.png", 32, 8);
    write("used.plist", plist(format2Frame("u1.png", "{{0,0},{4,4}}") + format2Frame("u2.png", "{{4,0},{4,4}}"),
                              "<key>textureFileName</key><string>used.png</string>"));
    write("idle.plist",
          plist("<key>i.png</key><dict><key>textureRect</key><string>{{0,0},{6,6}}</string><key>spriteOffset</key>"
                "<string>{0,0}</string><key>spriteSourceSize</key><string>{6,6}</string><key>aliases</key>"
                "<array><string>alias.png</string></array></dict>",
                "<key>format</key><integer>3</integer><key>textureFileName</key><string>idle.png</string>"));
    ASSERT_TRUE(frames_.addSpriteFramesWithFile(path("used.plist")));
    ASSERT_TRUE(frames_.addSpriteFramesWithFile(path("idle.plist")));
    const RefPtr<SpriteFrame> byHand = SpriteFrame::createWithTexture(textures_.addImage(path("sheet.png")));
    frames_.addSpriteFrame(byHand, "hand.png");
    ASSERT_EQ(textures_.count(), 3u);

    const int live = Texture2D::liveCount();
    {
        // The sprite lives only in this block and holds u2.png alone, which is enough to keep
        // u1.png and the whole of used.plist loaded.
        const RefPtr<Sprite> user = Sprite::createWithSpriteFrame(frames_.findSpriteFrame("u2.png"));
        ASSERT_TRUE(user);
        // The return value counts sheets, not frames: used.plist has two frames but adds 1 when it
        // goes.
        EXPECT_EQ(frames_.removeUnusedSpriteFrames(), 1u);
        // Frames keep their textures in use, so the texture sweep frees idle.png only after the
        // frames have been dropped.
        textures_.removeUnusedTextures();
        EXPECT_TRUE(frames_.isSheetLoaded(path("used.plist")));
        EXPECT_FALSE(frames_.isSheetLoaded(path("idle.plist")));
        EXPECT_EQ(frames_.frameCount(), 3u); // u1, u2 and the frame added by hand
        EXPECT_EQ(textures_.count(), 2u);
        // 16 by 8 plus 64 by 32 pixels at four bytes each: 2176 * 4 = 8704; the 32 by 8 idle.png
        // is gone.
        EXPECT_EQ(textures_.bytes(), (16 * 8 + 64 * 32) * 4u);
        EXPECT_FALSE(textures_.getTextureForKey(path("idle.png")));
        EXPECT_EQ(Texture2D::liveCount(), live - 1);
    }
    // Once the last sprite has gone, the other sheet goes too; the frame added by hand stays.
    EXPECT_EQ(frames_.removeUnusedSpriteFrames(), 1u);
    textures_.removeUnusedTextures();
    EXPECT_EQ(frames_.frameCount(), 1u);
    EXPECT_EQ(frames_.findSpriteFrame("hand.png"), byHand);
    EXPECT_EQ(textures_.count(), 1u);

    // Asked for by name (its alias too), a frame comes back with its sheet and its texture.
    Log::clear();
    RefPtr<SpriteFrame> again = frames_.getSpriteFrameByName("alias.png");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->rect(), Rect(0, 0, 6, 6));
    EXPECT_EQ(again->texture()->pixelsWide(), 32);
    EXPECT_EQ(frames_.findSpriteFrame("i.png"), again);
    EXPECT_TRUE(frames_.isSheetLoaded(path("idle.plist")));
    EXPECT_EQ(textures_.getTextureForKey(path("idle.png")).get(), again->texture());
    EXPECT_TRUE(frames_.addSpriteFramesWithFile(path("used.plist")));
    EXPECT_TRUE(frames_.findSpriteFrame("u1.png"));
    EXPECT_TRUE(Log::recent().empty());

    // A sheet that cannot be read any more when asked for costs one attempt, not one a frame.
    again.reset();
    // With again released, nothing holds a frame of either sheet, so both go.
    EXPECT_EQ(frames_.removeUnusedSpriteFrames(), 2u);
    fs::remove(path("idle.plist"));
    Log::clear();
    EXPECT_FALSE(frames_.findSpriteFrame("i.png"));
    // How many lines one failed attempt writes is left open; what counts is that the lookup of the
    // alias adds none.
    const std::size_t lines = Log::recent().size();
    EXPECT_GE(lines, 1u);
    EXPECT_FALSE(frames_.findSpriteFrame("alias.png"));
    EXPECT_EQ(Log::recent().size(), lines);
    // Removed on purpose, a sheet is not read again by name.
    frames_.removeSpriteFramesFromFile(path("used.plist"));
    // used.plist is still on disk, so a lookup that tried to read it would find the frame.
    EXPECT_FALSE(frames_.findSpriteFrame("u1.png"));
    EXPECT_FALSE(frames_.isSheetLoaded(path("used.plist")));
}
