// The first start's pictures do not stay for the rest of the session: once the opening has handed
// over to the meadow, the splash and the opening story are no longer in memory, and a later opening
// reads them again.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "MeadowFixture.h"
#include "Opening.h"
#include "stage/events/EventListenerKeyboard.h"
#include "stage/render/Texture2D.h"
#include "stage/scene/TransitionScene.h"
#include "stage/scene/EventDispatcher.h"

using stage::Headless;
using stage::TextureCache;

namespace {

class PicturesReleased : public MeadowFixture {
protected:
    static std::string sceneLayer() { return Headless::dump()["scene"]["layer"].get<std::string>(); }
    static bool cached(const char* name) { return static_cast<bool>(TextureCache::getInstance().getTextureForKey(name)); }
    /// Waits, a tenth of a second at a time, for the layer called `name`; false after 40 s.
    static bool waitFor(const std::string& name) {
        for (int i = 0; i < 400 && sceneLayer() != name; ++i) {
            Headless::wait(0.1);
        }
        return sceneLayer() == name;
    }
};

} // namespace

TEST_F(PicturesReleased, TheOpeningsPicturesGoOnceTheMeadowHasTakenOver) {
    TextureCache::getInstance().removeAllTextures();
    stage::SpriteFrameCache::getInstance().removeSpriteFrames();
    start({}); // a first start: the splash, then the opening
    EXPECT_TRUE(cached("splash.png"));
    ASSERT_TRUE(waitFor("Opening"));
    while (stage::Director::getInstance()->isInTransition()) {
        Headless::frames(1);
    }
    EXPECT_FALSE(cached("splash.png"));
    ASSERT_TRUE(cached("op.jpg") && cached("op_txt.png"));
    const std::size_t opening = TextureCache::getInstance().bytes();

    stage::Director::getInstance()->getEventDispatcher()->queueKeyReleased(stage::EventListenerKeyboard::kKeyBack);
    Headless::frames(1);
    ASSERT_TRUE(stage::Director::getInstance()->isChangingScene());
    ASSERT_TRUE(waitFor("Game")); // the meadow is the incoming scene of the fade
    // The opening shows for the first half of the fade and its pictures go as it leaves, half way,
    // before the meadow's are first drawn: a first start never holds both scenes' pictures drawn.
    bool leftHalfWay = false;
    while (stage::Director::getInstance()->isInTransition()) {
        const auto* fade = dynamic_cast<stage::TransitionScene*>(stage::Director::getInstance()->getRunningScene());
        ASSERT_NE(fade, nullptr);
        if (fade->getOutScene()) {
            ASSERT_TRUE(cached("op_txt.png")) << "gone while the fade still shows it";
        } else {
            leftHalfWay = true;
            EXPECT_GE(fade->getProgress(), 0.5f);
            EXPECT_FALSE(cached("op_txt.png") || cached("op.jpg")) << "kept after the opening left";
        }
        Headless::frames(1);
    }
    EXPECT_TRUE(leftHalfWay);
    EXPECT_FALSE(cached("op.jpg"));
    EXPECT_FALSE(cached("op_txt.png"));
    // Nothing unused was left behind: a second clearing finds nothing more to let go.
    const std::size_t meadow = TextureCache::getInstance().bytes();
    EXPECT_EQ(stage::SpriteFrameCache::getInstance().removeUnusedSpriteFrames(), 0u);
    TextureCache::getInstance().removeUnusedTextures();
    EXPECT_EQ(TextureCache::getInstance().bytes(), meadow);
    std::printf("textures: %zu bytes on the opening, %zu on the meadow\n", opening, meadow);

    // The end of a run lets go of every picture, before the renderer that holds their pixels is
    // detached (which would read each one back, the largest allocation of the whole run).
    restart();
    EXPECT_EQ(TextureCache::getInstance().count(), 0u);
    EXPECT_EQ(stage::SpriteFrameCache::getInstance().frameCount(), 0u);
    // A later opening reads its pictures again and shows them.
    start([] { return Opening::createScene(); });
    ASSERT_EQ(sceneLayer(), "Opening");
    ASSERT_TRUE(cached("op_txt.png"));
    EXPECT_EQ(TextureCache::getInstance().getTextureForKey("op_txt.png")->pixelsHigh(), 2360);
}
