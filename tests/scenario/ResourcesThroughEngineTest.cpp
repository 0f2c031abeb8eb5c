/*
 * Checks that the resources listed here can be loaded or found through the engine, and that a
 * texture sheet is refused under a different key. The first test loads the sheets, then looks up
 * frames by name, loads pictures and finds files, gathering each failure so that one run reports
 * them all. The second test works on the same shared caches and on a static key, so it evicts a
 * sheet before loading it and puts the key back afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameFixture.h"
#include "stage/io/FileUtils.h"
#include "stage/render/SpriteFrameCache.h"
#include "stage/render/TextureCache.h"

namespace {
// Gives 90 names: 10 forms by 4 poses by 2 pictures make 80, from usagi_1_t_0.png to
// usagi_10_n_1.png, then 4 cabbages, 4 carrots and 2 completion frames.
std::vector<std::string> rabbitSheetFrames() {
    std::vector<std::string> names;
    for (int form = 1; form <= 10; ++form) {
        for (const char* pose : {"_t_", "_a_", "_o_", "_n_"}) {
            for (int i = 0; i < 2; ++i) {
                names.push_back("usagi_" + std::to_string(form) + pose + std::to_string(i) + ".png");
            }
        }
    }
    for (int i = 0; i < 4; ++i) {
        names.push_back("cabbage_" + std::to_string(i) + ".png");
        names.push_back("carrot_" + std::to_string(i) + ".png");
    }
    names.push_back("complete_02.png");
    names.push_back("complete_03.png");
    return names;
}
} // namespace

using ShippedResources = GameFixture;

// Everything the game names, loaded the way the game loads it: sheets through the frame cache with
// the build's key, pictures through the texture cache, sounds and the font by resource lookup.
TEST_F(ShippedResources, EveryNamedResourceLoadsThroughTheEngine) {
    // The sheets go first, because the frames are later asked for by name alone, without saying
    // which sheet holds them.
    auto& frames = stage::SpriteFrameCache::getInstance();
    std::vector<std::string> missing;
    for (const char* sheet : {"rabbit0", "rabbit1", "rabbit2", "rabbit3", "parts"}) {
        if (!frames.addSpriteFramesWithFile(std::string(sheet) + ".plist", std::string(sheet) + ".pvr.ccz")) {
            missing.push_back(std::string("sheet ") + sheet);
        }
    }
    std::vector<std::string> frameNames = rabbitSheetFrames();
    for (const char* part :
         {"collection.png", "barframe.png", "bar.png", "hand.png", "soundon.png", "soundoff.png", "ok.png",
          "yes.png", "no.png", "osusume.png", "dl.png", "close.png", "w_z_b.png", "h1.png", "moon.png",
          "share.png", "complete.png", "c_right.png", "c_left.png"}) {
        frameNames.push_back(part);
    }
    for (const auto& name : frameNames) {
        if (!frames.findSpriteFrame(name)) {
            missing.push_back("frame " + name);
        }
    }
    std::vector<std::string> pictures = {
        "splash.png",      "op.jpg",          "op_txt.png",      "ed_0.png",        "ed_1.png",
        "ed_2.png",        "background.jpg",  "background0.jpg", "background1.jpg", "background2.jpg",
        "background3.jpg", "complete_01.png", "frame.png",       "adwindow.png"};
    for (int i = 1; i <= 10; ++i) {
        pictures.push_back("share/share_" + std::to_string(i) + ".jpg");
    }
    for (const auto& picture : pictures) {
        if (!stage::TextureCache::getInstance().addImage(picture)) {
            missing.push_back("picture " + picture);
        }
    }
    // These are only looked up, not decoded, so a file that is present but damaged passes here.
    for (const char* file : {"eat.mp3", "naderu.mp3", "lvup.mp3", "prelvup.mp3", "btn.mp3", "bgm.mp3",
                             "op.mp3", "fonts/m_setofont.ttf", "exp.plist"}) {
        if (!stage::FileUtils::getInstance().isFileExist(file)) {
            missing.push_back(std::string("file ") + file);
        }
    }
    std::string list;
    for (const auto& m : missing) {
        list += "\n  " + m;
    }
    EXPECT_TRUE(missing.empty()) << "missing or unloadable:" << list;
}

TEST_F(ShippedResources, SheetsRefuseAnotherKey) {
    // Flipping the lowest bit gives a value that differs from the real key part whatever that is.
    stage::TextureArchive::setKeyPart(0, usagi::settings::kTextureKey[0] ^ 1u);
    // Both the frames and the texture are dropped, as a copy left in the caches by an earlier load
    // could answer without the archive being decoded again.
    stage::SpriteFrameCache::getInstance().removeSpriteFramesFromFile("rabbit3.plist");
    stage::TextureCache::getInstance().removeTextureForKey("rabbit3.pvr.ccz");
    EXPECT_FALSE(
        stage::SpriteFrameCache::getInstance().addSpriteFramesWithFile("rabbit3.plist", "rabbit3.pvr.ccz"));
    // A missing file could fail the load too; the log line ties the refusal to the key.
    EXPECT_TRUE(stage::Log::contains("wrong texture key"));
    // The key part outlives this test, so later loads need it restored. The checks above are
    // EXPECTs, which let a failing run still reach this line.
    stage::TextureArchive::setKeyPart(0, usagi::settings::kTextureKey[0]);
}
