#pragma once

namespace stage {

class SdlRenderer;

/// Draws headless runs: an offscreen software renderer of the run's screen size becomes the
/// director's renderer, and the headless runner's `screenshot FILE` writes its frames.
class SdlHeadless {
public:
    /// Installs an offscreen renderer of `width` × `height` pixels. False (with a log line) when it
    /// cannot be made; the run then goes on without pictures.
    static bool attach(int width, int height);
    /// Removes the renderer again (before SDL shuts down, and between tests).
    static void detach();
    /// The installed renderer, or null.
    static SdlRenderer* renderer();
};

} // namespace stage
