#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "stage/audio/AudioEngine.h"

struct Mix_Chunk;
typedef struct _Mix_Music Mix_Music;

namespace stage {

/// Sound through SDL2_mixer: effects on mixer channels, one music track. Names are resolved
/// through FileUtils. Pitch is accepted and ignored: the mixer cannot resample a single channel.
class SdlAudioBackend : public AudioBackend {
public:
    /// Opens the sound device. Null, after one log line, when there is none; the caller then keeps
    /// a recording back end so that the game goes on silently.
    static std::unique_ptr<SdlAudioBackend> open();
    ~SdlAudioBackend() override;
    SdlAudioBackend(const SdlAudioBackend&) = delete;
    SdlAudioBackend& operator=(const SdlAudioBackend&) = delete;

    void preloadEffect(const std::string& path) override;
    unsigned playEffect(const std::string& path, bool loop, float pitch, float pan, float gain) override;
    void stopAllEffects() override;
    void setEffectsVolume(float volume) override;
    float effectsVolume() const override { return effectsVolume_; }

    void preloadBackgroundMusic(const std::string& path) override;
    void playBackgroundMusic(const std::string& path, bool loop) override;
    void stopBackgroundMusic(bool release) override;
    bool isBackgroundMusicPlaying() const override;
    void setBackgroundMusicVolume(float volume) override;
    float backgroundMusicVolume() const override { return musicVolume_; }

    /// Number of effects kept decoded in memory.
    std::size_t loadedEffectCount() const { return effects_.size(); }
    /// The resource name of the loaded music track, empty when none is loaded.
    const std::string& loadedMusic() const { return musicName_; }
    /// Number of effects sounding right now.
    int playingEffectCount() const;

private:
    SdlAudioBackend() = default;
    Mix_Chunk* effect(const std::string& name);
    bool loadMusic(const std::string& name);
    void applyChannelVolume(int channel);

    std::map<std::string, Mix_Chunk*> effects_;
    Mix_Music* music_ = nullptr;
    std::string musicName_;
    float effectsVolume_ = 1;
    float musicVolume_ = 1;
    unsigned nextSoundId_ = 1;
    std::vector<float> channelGain_;
};

} // namespace stage
