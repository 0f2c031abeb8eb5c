#pragma once

/// Adds the game's parts to the headless state dump: "data" (every saved field with the level, the
/// level-up flag and the selected ad), "settings", "calls" (native services, in order) and "ads" (both
/// icon-view sets and the push service).
class GameDump {
public:
    static void install();
};
