#pragma once
#include <memory>
#include <string>

namespace stage {

/// Where sound goes: SDL2_mixer on a real device, a recording back end in tests and headless runs.
class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    virtual void preloadEffect(const std::string& path) = 0;
    /// Plays once (or looped); returns a sound id, or 0 when nothing could be played.
    virtual unsigned playEffect(const std::string& path, bool loop, float pitch, float pan, float gain) = 0;
    virtual void stopAllEffects() = 0;
    virtual void setEffectsVolume(float volume) = 0;
    virtual float effectsVolume() const = 0;

    virtual void preloadBackgroundMusic(const std::string& path) = 0;
    virtual void playBackgroundMusic(const std::string& path, bool loop) = 0;
    /// Stops the music; with `release` false it stays loaded for the next play.
    virtual void stopBackgroundMusic(bool release) = 0;
    virtual bool isBackgroundMusicPlaying() const = 0;
    virtual void setBackgroundMusicVolume(float volume) = 0;
    virtual float backgroundMusicVolume() const = 0;
};

/// The game's audio engine: one active back end, reached statically. Names are resource names
/// ("eat.mp3"); the back end resolves them through the file utilities.
class AudioEngine {
public:
    /// Installs the back end (the engine starts with a recording one).
    static void setBackend(std::unique_ptr<AudioBackend> backend);
    static AudioBackend& backend();

    static void preloadEffect(const std::string& file) { backend().preloadEffect(file); }
    static unsigned playEffect(const std::string& file, bool loop = false, float pitch = 1.0f,
                               float pan = 0.0f, float gain = 1.0f) {
        return backend().playEffect(file, loop, pitch, pan, gain);
    }
    static void setEffectsVolume(float v) { backend().setEffectsVolume(v); }
    static void preloadBackgroundMusic(const std::string& file) { backend().preloadBackgroundMusic(file); }
    static void playBackgroundMusic(const std::string& file, bool loop = true) {
        backend().playBackgroundMusic(file, loop);
    }
    static void stopBackgroundMusic(bool release = false) { backend().stopBackgroundMusic(release); }
    static bool isBackgroundMusicPlaying() { return backend().isBackgroundMusicPlaying(); }
    static void setBackgroundMusicVolume(float v) { backend().setBackgroundMusicVolume(v); }
};

} // namespace stage
