#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_mixer.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "TempDir.h"
#include "stage/base/Log.h"
#include "stage/io/FileUtils.h"
#include "stage/sdl/SdlAudioBackend.h"

namespace {

// A short 16-bit mono tone, enough for the mixer to load and play.
void writeWav(const std::string& path, int samples) {
    std::vector<std::uint8_t> d;
    const auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            d.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    };
    const auto u16 = [&](std::uint16_t v) {
        d.push_back(static_cast<std::uint8_t>(v));
        d.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    const auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i) {
            d.push_back(static_cast<std::uint8_t>(t[i]));
        }
    };
    tag("RIFF");
    u32(36 + static_cast<std::uint32_t>(samples) * 2);
    tag("WAVE");
    tag("fmt ");
    u32(16), u16(1), u16(1), u32(22050), u32(44100), u16(2), u16(16);
    tag("data");
    u32(static_cast<std::uint32_t>(samples) * 2);
    for (int i = 0; i < samples; ++i) {
        u16(static_cast<std::uint16_t>((i / 25) % 2 ? 8000 : -8000));
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(d.data(), 1, d.size(), f);
    std::fclose(f);
}

class SdlAudio : public testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // A directory of its own: ctest runs these tests side by side, and one rewriting a shared
        // tone.wav while another loads it made the other fail.
        dir = tmp.path() + "/";
        writeWav(dir + "tone.wav", 22050);
        savedSearchPaths = stage::FileUtils::getInstance().getSearchPaths();
        stage::FileUtils::getInstance().addSearchPath(dir, true);
    }
    void TearDown() override { stage::FileUtils::getInstance().setSearchPaths(savedSearchPaths); }
    TempDir tmp;
    std::string dir;
    std::vector<std::string> savedSearchPaths;
};

TEST_F(SdlAudio, EffectsLoadOncePlayAndStop) {
    auto audio = stage::SdlAudioBackend::open();
    ASSERT_TRUE(audio);
    audio->preloadEffect("tone.wav");
    audio->preloadEffect("tone.wav");
    EXPECT_EQ(audio->loadedEffectCount(), 1u);
    const unsigned a = audio->playEffect("tone.wav", false, 1.0f, -1.0f, 0.5f);
    const unsigned b = audio->playEffect("tone.wav", true, 1.5f, 0.3f, 1.0f);
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(audio->playingEffectCount(), 2);
    audio->setEffectsVolume(2.0f);
    EXPECT_EQ(audio->effectsVolume(), 1.0f);
    audio->stopAllEffects();
    EXPECT_EQ(audio->playingEffectCount(), 0);
}

// What reaches the mixer's output: the loudness of each side of the stereo stream.
struct OutputLevels {
    std::mutex lock;
    double left = 0, right = 0;
    long frames = 0;
    static void collect(void* self, Uint8* stream, int bytes) {
        auto* levels = static_cast<OutputLevels*>(self);
        const auto* samples = reinterpret_cast<const Sint16*>(stream);
        std::lock_guard<std::mutex> hold(levels->lock);
        for (int i = 0; i + 1 < bytes / 2; i += 2) {
            levels->left += std::abs(samples[i]);
            levels->right += std::abs(samples[i + 1]);
            ++levels->frames;
        }
    }
    std::pair<double, double> take() {
        std::lock_guard<std::mutex> hold(lock);
        const std::pair<double, double> both{left, right};
        left = right = 0;
        frames = 0;
        return both;
    }
    /// Waits (a loaded machine may be slow to mix) until `count` frames have been mixed.
    void waitFor(long count) {
        for (int i = 0; i < 200; ++i) {
            {
                std::lock_guard<std::mutex> hold(lock);
                if (frames >= count) {
                    return;
                }
            }
            SDL_Delay(10);
        }
    }
};

// The effects volume and each effect's gain reach its mixer channel, and so does the pan: the far
// side falls silent, the centre is even.
TEST_F(SdlAudio, VolumeGainAndPanReachTheMixerChannel) {
    auto audio = stage::SdlAudioBackend::open();
    ASSERT_TRUE(audio);
    audio->setEffectsVolume(0.3f);
    for (int c = 0; c < Mix_AllocateChannels(-1); ++c) {
        EXPECT_EQ(Mix_Volume(c, -1), 38) << c; // round(0.3 x 128)
    }
    ASSERT_NE(audio->playEffect("tone.wav", true, 1.0f, 0.0f, 0.5f), 0u);
    int channel = -1;
    for (int c = 0; c < Mix_AllocateChannels(-1); ++c) {
        channel = Mix_Playing(c) ? c : channel;
    }
    ASSERT_GE(channel, 0);
    EXPECT_EQ(Mix_Volume(channel, -1), 19);
    audio->setEffectsVolume(1.0f);
    EXPECT_EQ(Mix_Volume(channel, -1), 64) << "the effect keeps its own gain";
    audio->stopAllEffects();

    OutputLevels levels;
    Mix_SetPostMix(&OutputLevels::collect, &levels);
    struct Case {
        float pan;
        bool left, right;
    } const cases[] = {{-1, true, false}, {0, true, true}, {1, false, true}};
    for (const Case& c : cases) {
        ASSERT_NE(audio->playEffect("tone.wav", true, 1.0f, c.pan, 1.0f), 0u);
        levels.waitFor(2048);
        levels.take(); // what was mixed before the effect started
        levels.waitFor(4096);
        const auto [left, right] = levels.take();
        audio->stopAllEffects();
        EXPECT_GT(left + right, 0) << "no output at all at pan " << c.pan;
        EXPECT_EQ(left > 0, c.left) << c.pan;
        EXPECT_EQ(right > 0, c.right) << c.pan;
        if (c.left && c.right) {
            EXPECT_NEAR(left / right, 1.0, 0.01);
        }
    }
    Mix_SetPostMix(nullptr, nullptr);
}

TEST_F(SdlAudio, MissingEffectIsLoggedAndGivesNoId) {
    auto audio = stage::SdlAudioBackend::open();
    ASSERT_TRUE(audio);
    stage::Log::clear();
    EXPECT_EQ(audio->playEffect("nothing.mp3", false, 1, 0, 1), 0u);
    EXPECT_TRUE(stage::Log::contains("nothing.mp3 not found"));
}

TEST_F(SdlAudio, MusicStopsKeepingItLoadedUnlessReleased) {
    auto audio = stage::SdlAudioBackend::open();
    ASSERT_TRUE(audio);
    audio->setBackgroundMusicVolume(0.25f);
    audio->playBackgroundMusic("tone.wav", true);
    EXPECT_TRUE(audio->isBackgroundMusicPlaying());
    EXPECT_EQ(audio->backgroundMusicVolume(), 0.25f);
    audio->stopBackgroundMusic(false);
    EXPECT_FALSE(audio->isBackgroundMusicPlaying());
    EXPECT_EQ(audio->loadedMusic(), "tone.wav");
    audio->playBackgroundMusic("tone.wav", true);
    EXPECT_TRUE(audio->isBackgroundMusicPlaying());
    audio->stopBackgroundMusic(true);
    EXPECT_EQ(audio->loadedMusic(), "");
    audio->playBackgroundMusic("absent.mp3", true);
    EXPECT_FALSE(audio->isBackgroundMusicPlaying());
}

TEST(SdlAudioNoDevice, OpenFailsWithOneLogLine) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    stage::Log::clear();
    EXPECT_FALSE(stage::SdlAudioBackend::open());
    EXPECT_TRUE(stage::Log::contains("no sound device"));
    EXPECT_EQ(stage::Log::recent().size(), 1u);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

// Without a sound card the ALSA library talks on standard error by itself; the player should see
// our one line and not its configuration search. A card name that no machine has makes the
// failure certain here.
TEST(SdlAudioNoDevice, AlsaWithoutACardSaysNothingButOurLine) {
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    setenv("ALSA_CARD", "no-such-card", 1);
    stage::Log::clear();
    TempDir tmp;
    const std::string errPath = tmp.path() + "/stderr";
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int file = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, 2);
    ::close(file);
    auto audio = stage::SdlAudioBackend::open();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    unsetenv("ALSA_CARD");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (audio) {
        GTEST_SKIP() << "this machine's ALSA set-up opens a device without a card";
    }
    std::ifstream in(errPath);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    // The tests keep the log to themselves: whatever reached standard error came from elsewhere.
    EXPECT_TRUE(lines.empty()) << testing::PrintToString(lines);
    EXPECT_TRUE(stage::Log::contains("no sound device"));
    EXPECT_EQ(stage::Log::recent().size(), 1u);
}

} // namespace
