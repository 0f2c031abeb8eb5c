#pragma once
#include <string>

/// The game's one sound switch: the stored setting "keysound" (1 on, the default; anything else off),
/// read right before every sound.
class GameSound {
public:
    /// True while "keysound" reads 1.
    static bool isOn();
    /// Plays `file` once (normal pitch, centre, full gain) when sound is on.
    static void playEffect(const std::string& file);
    /// Starts `file` as looping background music when sound is on.
    static void playMusic(const std::string& file);
};
