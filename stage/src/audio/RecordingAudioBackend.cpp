/*
 * Stands in for an audio device by writing down what it is asked to play, so that a run can be
 * inspected afterwards. Effects and preloads pile up in lists until clear() empties them, while
 * music is one current state that a new play overwrites.
 */
#include "stage/audio/RecordingAudioBackend.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "stage/scene/Director.h"

namespace stage {

RecordingAudioBackend* RecordingAudioBackend::installed() {
    // Null when another kind of backend is set, so callers must check the result.
    return dynamic_cast<RecordingAudioBackend*>(&AudioEngine::backend());
}

void RecordingAudioBackend::preloadEffect(const std::string& path) {
    preloads_.push_back({path, false});
}

unsigned RecordingAudioBackend::playEffect(const std::string& path, bool loop, float pitch, float pan,
                                           float gain) {
    effects_.push_back({path, Director::getInstance()->getTotalFrames(), loop, pitch, pan, gain});
    // clear() leaves this counter alone, so ids handed out before it are not reused right after.
    return nextId_++;
}

void RecordingAudioBackend::preloadBackgroundMusic(const std::string& path) {
    preloads_.push_back({path, true});
}

void RecordingAudioBackend::playBackgroundMusic(const std::string& path, bool loop) {
    music_ = path;
    musicLoop_ = loop;
    musicPlaying_ = true;
}

void RecordingAudioBackend::stopBackgroundMusic(bool release) {
    musicPlaying_ = false;
    // Without release the path stays, and toJson() still names the stopped track, with "playing"
    // false.
    if (release) {
        music_.clear();
    }
}

int RecordingAudioBackend::playCount(const std::string& file) const {
    return static_cast<int>(
        std::count_if(effects_.begin(), effects_.end(), [&](const Effect& e) { return e.file == file; }));
}

void RecordingAudioBackend::clear() {
    effects_.clear();
    preloads_.clear();
    music_.clear();
    musicPlaying_ = musicLoop_ = false;
    effectsVolume_ = musicVolume_ = 1;
    stopAllCount_ = 0;
}

nlohmann::json RecordingAudioBackend::toJson() const {
    nlohmann::json effects = nlohmann::json::array();
    for (const Effect& e : effects_) {
        effects.push_back({{"file", e.file}, {"frame", e.frame}});
    }
    // Having no track is written as JSON null, not as an empty string.
    nlohmann::json music = {{"file", music_.empty() ? nlohmann::json(nullptr) : nlohmann::json(music_)},
                            {"playing", musicPlaying_}};
    return {{"effects", std::move(effects)},
            {"music", std::move(music)},
            {"effects_volume", effectsVolume_},
            {"music_volume", musicVolume_}};
}

} // namespace stage
