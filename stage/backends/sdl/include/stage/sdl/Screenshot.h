#pragma once
#include <string>

namespace stage {

class SdlRenderer;

/// Saves frames as PNG files.
class Screenshot {
public:
    /// Writes the last finished frame of `renderer` to `path` as PNG (a window's renderer draws the
    /// director's scene once more to get it). The file appears complete or not at all: it is written beside
    /// the target and renamed over it. False (and a log line) on failure, leaving any old file as it was.
    static bool save(SdlRenderer& renderer, const std::string& path);
    /// The same for the renderer installed with setDefault() (the running back end).
    static bool save(const std::string& path);
    /// The renderer that save(path) uses; null to forget it.
    static void setDefault(SdlRenderer* renderer);
};

} // namespace stage
