#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "stage/audio/AudioEngine.h"

namespace stage {

/// The audio back end of tests and headless runs: plays nothing and keeps everything it was asked
/// to do, with the director's frame number of each effect.
class RecordingAudioBackend : public AudioBackend {
public:
    struct Effect {
        std::string file;
        std::uint64_t frame = 0;
        bool loop = false;
        float pitch = 1, pan = 0, gain = 1;
    };
    struct Preload {
        std::string file;
        bool music = false;
    };

    /// The installed back end when it is a recording one, else null.
    static RecordingAudioBackend* installed();

    void preloadEffect(const std::string& path) override;
    unsigned playEffect(const std::string& path, bool loop, float pitch, float pan, float gain) override;
    void stopAllEffects() override { ++stopAllCount_; }
    void setEffectsVolume(float volume) override { effectsVolume_ = volume; }
    float effectsVolume() const override { return effectsVolume_; }
    void preloadBackgroundMusic(const std::string& path) override;
    void playBackgroundMusic(const std::string& path, bool loop) override;
    void stopBackgroundMusic(bool release) override;
    bool isBackgroundMusicPlaying() const override { return musicPlaying_; }
    void setBackgroundMusicVolume(float volume) override { musicVolume_ = volume; }
    float backgroundMusicVolume() const override { return musicVolume_; }

    /// Every effect played, oldest first.
    const std::vector<Effect>& effects() const { return effects_; }
    /// How many times `file` was played.
    int playCount(const std::string& file) const;
    /// Every preload (effects and music), in order.
    const std::vector<Preload>& preloads() const { return preloads_; }
    /// The music last played (kept after stop unless released), empty for none.
    const std::string& musicFile() const { return music_; }
    bool musicLooping() const { return musicLoop_; }
    int stopAllCount() const { return stopAllCount_; }
    /// Forgets what was recorded; volumes go back to 1.
    void clear();
    /// {"effects": [{"file", "frame"}], "music": {"file", "playing"}, "effects_volume", "music_volume"}.
    nlohmann::json toJson() const;

private:
    std::vector<Effect> effects_;
    std::vector<Preload> preloads_;
    std::string music_;
    bool musicPlaying_ = false;
    bool musicLoop_ = false;
    float effectsVolume_ = 1, musicVolume_ = 1;
    int stopAllCount_ = 0;
    unsigned nextId_ = 1;
};

} // namespace stage
