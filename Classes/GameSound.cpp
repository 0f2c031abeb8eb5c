/*
 * Gates each sound at the moment it starts, so switching the setting off here does not stop music
 * that is already looping.
 */
#include "GameSound.h"

#include "stage/audio/AudioEngine.h"
#include "stage/io/UserDefault.h"

bool GameSound::isOn() {
    return stage::UserDefault::getInstance().getIntegerForKey("keysound", 1) == 1;
}

void GameSound::playEffect(const std::string& file) {
    if (isOn()) {
        stage::AudioEngine::playEffect(file, false, 1.0f, 0.0f, 1.0f);
    }
}

void GameSound::playMusic(const std::string& file) {
    if (isOn()) {
        stage::AudioEngine::playBackgroundMusic(file, true);
    }
}
