/*
 * Plays sound effects and one music track through SDL2_mixer. A successful open() starts SDL audio
 * and the mixer, and the destructor takes them down again. Effects are decoded on first use and
 * kept by name until destruction, while loading a different music track replaces the one held.
 * Volumes are kept here as 0 to 1 floats and turned into mixer steps whenever they are applied,
 * with each channel remembering its own gain so that the overall effects volume can change while
 * sounds play.
 */
#include "stage/sdl/SdlAudioBackend.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>

#if defined(__linux__) && !defined(__ANDROID__)
#include <dlfcn.h>
#endif

#include "stage/base/Log.h"
#include "stage/io/FileUtils.h"

namespace stage {

namespace {
constexpr int kChannels = 16;

// Clamps before scaling, so out-of-range input cannot leave the mixer's 0 to MIX_MAX_VOLUME range:
// with a maximum of 128, 0.5 gives 64 and 1.7 gives 128.
int mixerVolume(float v) {
    return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * MIX_MAX_VOLUME));
}

#if defined(__linux__) && !defined(__ANDROID__)
// Without a sound card, the ALSA library writes eight lines of its configuration search to standard
// error before SDL gives up; our one line says the same. While the device is being opened its
// messages are dropped (the library SDL loads is the one loaded here, so the handler is shared), and
// afterwards they go where they always went.
class QuietAlsa {
public:
    using Handler = void (*)(const char* file, int line, const char* function, int err, const char* fmt, ...);
    // Where the library or the symbol is missing, the pointers stay null and both constructor and
    // destructor leave the error handler alone.
    QuietAlsa() : lib_(::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL)) {
        if (lib_) {
            setHandler_ = reinterpret_cast<int (*)(Handler)>(::dlsym(lib_, "snd_lib_error_set_handler"));
        }
        if (setHandler_) {
            setHandler_(&drop);
        }
    }
    ~QuietAlsa() {
        if (setHandler_) {
            setHandler_(nullptr);
        }
        if (lib_) {
            ::dlclose(lib_);
        }
    }
    QuietAlsa(const QuietAlsa&) = delete;
    QuietAlsa& operator=(const QuietAlsa&) = delete;

private:
    static void drop(const char*, int, const char*, int, const char*, ...) {}
    void* lib_;
    int (*setHandler_)(Handler) = nullptr;
};
#else
struct QuietAlsa {};
#endif
} // namespace

std::unique_ptr<SdlAudioBackend> SdlAudioBackend::open() {
    // Lives until open() returns, so it covers the failure paths too.
    [[maybe_unused]] const QuietAlsa quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        Log::write("audio: no sound device (%s); playing silently", SDL_GetError());
        return nullptr;
    }
    if ((Mix_Init(MIX_INIT_MP3) & MIX_INIT_MP3) == 0) {
        Log::write("audio: no MP3 decoder (%s); MP3 sounds will not load", Mix_GetError());
    }
    // The destructor runs only for a finished object, so a failure here must itself undo the two
    // initialisations above.
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        Log::write("audio: no sound device (%s); playing silently", Mix_GetError());
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    Mix_AllocateChannels(kChannels);
    std::unique_ptr<SdlAudioBackend> backend(new SdlAudioBackend());
    // One gain per mixer channel; the channel number is the index, so the size must match the
    // number allocated.
    backend->channelGain_.assign(kChannels, 1.0f);
    return backend;
}

SdlAudioBackend::~SdlAudioBackend() {
    // Playback stops before the chunks and music are freed, and they are freed while the mixer is
    // still open.
    Mix_HaltChannel(-1);
    Mix_HaltMusic();
    for (auto& [name, chunk] : effects_) {
        Mix_FreeChunk(chunk);
    }
    if (music_) {
        Mix_FreeMusic(music_);
    }
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// Returns the cached chunk or loads it. The cache keeps ownership, so callers must not free the
// result. Failures are not cached: a missing file is looked up and logged again on the next
// request.
Mix_Chunk* SdlAudioBackend::effect(const std::string& name) {
    if (auto it = effects_.find(name); it != effects_.end()) {
        return it->second;
    }
    const std::string path = FileUtils::getInstance().fullPathForFilename(name);
    if (path.empty()) {
        Log::write("audio: effect %s not found", name.c_str());
        return nullptr;
    }
    Mix_Chunk* chunk = Mix_LoadWAV(path.c_str());
    if (!chunk) {
        Log::write("audio: cannot load effect %s: %s", name.c_str(), Mix_GetError());
        return nullptr;
    }
    effects_[name] = chunk;
    return chunk;
}

void SdlAudioBackend::preloadEffect(const std::string& path) {
    effect(path);
}

void SdlAudioBackend::applyChannelVolume(int channel) {
    // The two factors multiply: gain 0.5 at effects volume 0.5 gives 0.25, which is step 32 of
    // 128.
    Mix_Volume(channel, mixerVolume(channelGain_[static_cast<size_t>(channel)] * effectsVolume_));
}

unsigned SdlAudioBackend::playEffect(const std::string& path, bool loop, float /*pitch*/, float pan,
                                     float gain) {
    Mix_Chunk* chunk = effect(path);
    if (!chunk) {
        return 0;
    }
    // Channel -1 takes the first free one; a loop count of -1 repeats until halted, 0 plays once.
    const int channel = Mix_PlayChannel(-1, chunk, loop ? -1 : 0);
    if (channel < 0 || channel >= static_cast<int>(channelGain_.size())) {
        Log::write("audio: no free channel for %s", path.c_str());
        return 0;
    }
    // Stored before applying, because applyChannelVolume() reads it. It is set on every play since
    // a reused channel would otherwise keep the last sound's gain.
    channelGain_[static_cast<size_t>(channel)] = std::clamp(gain, 0.0f, 1.0f);
    applyChannelVolume(channel);
    // Pan -1 (left) .. 1 (right): the far side fades, the near side stays at full level.
    const float p = std::clamp(pan, -1.0f, 1.0f);
    // Pan 0.5 gives left 128 and right 255; pan 0 gives 255 on both sides.
    const auto left = static_cast<Uint8>(std::lround(255 * std::min(1.0f, 1.0f - p)));
    const auto right = static_cast<Uint8>(std::lround(255 * std::min(1.0f, 1.0f + p)));
    Mix_SetPanning(channel, left, right);
    // Ids start at 1, as 0 reports that nothing was played.
    return nextSoundId_++;
}

void SdlAudioBackend::stopAllEffects() {
    Mix_HaltChannel(-1);
}

void SdlAudioBackend::setEffectsVolume(float volume) {
    effectsVolume_ = std::clamp(volume, 0.0f, 1.0f);
    for (int c = 0; c < static_cast<int>(channelGain_.size()); ++c) {
        applyChannelVolume(c);
    }
}

int SdlAudioBackend::playingEffectCount() const {
    return Mix_Playing(-1);
}

bool SdlAudioBackend::loadMusic(const std::string& name) {
    if (music_ && musicName_ == name) {
        return true;
    }
    const std::string path = FileUtils::getInstance().fullPathForFilename(name);
    if (path.empty()) {
        Log::write("audio: music %s not found", name.c_str());
        return false;
    }
    // The new track is loaded before the old one is released, so a failed load leaves the current
    // music untouched. A successful one stops it, even when called from a preload.
    Mix_Music* m = Mix_LoadMUS(path.c_str());
    if (!m) {
        Log::write("audio: cannot load music %s: %s", name.c_str(), Mix_GetError());
        return false;
    }
    if (music_) {
        Mix_HaltMusic();
        Mix_FreeMusic(music_);
    }
    music_ = m;
    musicName_ = name;
    return true;
}

void SdlAudioBackend::preloadBackgroundMusic(const std::string& path) {
    loadMusic(path);
}

void SdlAudioBackend::playBackgroundMusic(const std::string& path, bool loop) {
    if (!loadMusic(path)) {
        return;
    }
    Mix_VolumeMusic(mixerVolume(musicVolume_));
    if (Mix_PlayMusic(music_, loop ? -1 : 0) != 0) {
        Log::write("audio: cannot play music %s: %s", path.c_str(), Mix_GetError());
    }
}

void SdlAudioBackend::stopBackgroundMusic(bool release) {
    Mix_HaltMusic();
    // Without release the track stays loaded, and playing the same name again needs no file
    // access.
    if (release && music_) {
        Mix_FreeMusic(music_);
        music_ = nullptr;
        musicName_.clear();
    }
}

bool SdlAudioBackend::isBackgroundMusicPlaying() const {
    // The mixer counts paused music as playing, hence the separate check.
    return music_ && Mix_PlayingMusic() && !Mix_PausedMusic();
}

void SdlAudioBackend::setBackgroundMusicVolume(float volume) {
    musicVolume_ = std::clamp(volume, 0.0f, 1.0f);
    Mix_VolumeMusic(mixerVolume(musicVolume_));
}

} // namespace stage
