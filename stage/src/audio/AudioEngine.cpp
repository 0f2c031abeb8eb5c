#include "stage/audio/AudioEngine.h"

#include "stage/audio/RecordingAudioBackend.h"

namespace stage {

namespace {
std::unique_ptr<AudioBackend>& slot() {
    // Tests and headless runs need no device: the engine starts out recording.
    static std::unique_ptr<AudioBackend> backend = std::make_unique<RecordingAudioBackend>();
    return backend;
}
} // namespace

void AudioEngine::setBackend(std::unique_ptr<AudioBackend> backend) {
    slot() = backend ? std::move(backend) : std::make_unique<RecordingAudioBackend>();
}

AudioBackend& AudioEngine::backend() {
    return *slot();
}

} // namespace stage
