// The headless sound back end is what the dump's "audio" part and every sound test read: it must
// say what plays, what stopped and at what volumes, and a clear must leave nothing of before.
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "stage/audio/RecordingAudioBackend.h"

using namespace stage;

namespace {
class RecordingAudio : public enginetest::EngineTest {};
} // namespace

TEST_F(RecordingAudio, MusicAndVolumesAreToldAsTheGameLeftThemAndAClearForgetsThem) {
    RecordingAudioBackend audio;
    EXPECT_FALSE(audio.isBackgroundMusicPlaying());
    audio.playBackgroundMusic("bgm.mp3", true);
    EXPECT_TRUE(audio.isBackgroundMusicPlaying());
    EXPECT_TRUE(audio.musicLooping());
    audio.stopBackgroundMusic(false);
    EXPECT_FALSE(audio.isBackgroundMusicPlaying());
    EXPECT_EQ(audio.musicFile(), "bgm.mp3") << "stopped, not released";
    audio.playBackgroundMusic("bgm.mp3", false);
    EXPECT_TRUE(audio.isBackgroundMusicPlaying());
    audio.stopBackgroundMusic(true);
    EXPECT_EQ(audio.musicFile(), "");

    audio.setEffectsVolume(0.3f);
    audio.setBackgroundMusicVolume(0.6f);
    audio.playEffect("eat.mp3", false, 1, 0, 1);
    frames(2);
    audio.playEffect("eat.mp3", false, 1, 0, 1);
    const nlohmann::json dump = audio.toJson();
    EXPECT_EQ(dump["effects"].size(), 2u);
    EXPECT_EQ(dump["effects"][1]["frame"].get<int>() - dump["effects"][0]["frame"].get<int>(), 2);
    EXPECT_FLOAT_EQ(dump["effects_volume"].get<float>(), 0.3f);
    EXPECT_FLOAT_EQ(dump["music_volume"].get<float>(), 0.6f);
    EXPECT_EQ(audio.playCount("eat.mp3"), 2);

    audio.playBackgroundMusic("bgm.mp3", true);
    audio.stopAllEffects();
    audio.clear();
    EXPECT_EQ(audio.playCount("eat.mp3"), 0);
    EXPECT_FALSE(audio.isBackgroundMusicPlaying());
    EXPECT_FALSE(audio.musicLooping());
    EXPECT_EQ(audio.musicFile(), "");
    EXPECT_EQ(audio.effectsVolume(), 1.0f);
    EXPECT_EQ(audio.backgroundMusicVolume(), 1.0f);
    EXPECT_EQ(audio.stopAllCount(), 0);
}
