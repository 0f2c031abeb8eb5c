#pragma once
#include <memory>
#include <vector>

#include <SDL.h>

#include "stage/render/Renderer.h"
#include "stage/render/ScreenMapping.h"
#include "stage/sdl/HiddenParts.h"

namespace stage {

/// The one drawing back end: an SDL_Renderer (GPU in a window, software offscreen) fed through
/// SDL_RenderGeometry. A frame's triangles are kept until it ends, so that what opaque pictures drawn
/// later cover whole is left out (see HiddenParts.h); then they are collected while texture and blend
/// function stay the same and sent as one call when either changes.
class SdlRenderer : public Renderer {
public:
    /// A renderer for `window`: the GPU one where the system has it, the software one otherwise.
    /// Without `vsync` presenting does not wait for the display (benchmarks).
    static std::unique_ptr<SdlRenderer> createForWindow(SDL_Window* window, Size designSize, bool vsync = true);
    /// A software renderer drawing into an ARGB8888 surface of `width` × `height` pixels (headless runs).
    static std::unique_ptr<SdlRenderer> createOffscreen(int width, int height, Size designSize);
    ~SdlRenderer() override;
    SdlRenderer(const SdlRenderer&) = delete;
    SdlRenderer& operator=(const SdlRenderer&) = delete;

    void beginFrame(Color4B clear) override;
    void drawTriangles(Texture2D* texture, const Vertex* vertices, int vertexCount, const int* indices,
                       int indexCount, BlendFunc blend) override;
    void endFrame() override;

    /// Adopts a new output size in pixels (window resized, drawable size changed).
    void setOutputSize(int pixelsWide, int pixelsHigh);
    /// Offscreen only: draws from now on into a new surface of `width` × `height` pixels (the
    /// headless screen was resized); the pictures come over to it. False, unchanged, on failure.
    bool resizeOffscreen(int width, int height);
    /// With true, each frame takes its design size from the director's view (the game sets its
    /// design resolution during start-up, and may install a view of its own) and its pixel size
    /// from the renderer's output; offscreen, the surface also follows the view's frame size.
    void followDirectorView(bool follow) { followView_ = follow; }
    /// The current design-to-pixel mapping.
    const ScreenMapping& mapping() const { return mapping_; }
    /// The SDL renderer underneath (textures are made for it).
    SDL_Renderer* sdlRenderer() const { return renderer_; }
    /// True for the software renderer.
    bool isSoftware() const { return software_; }
    /// Whether upright, evenly tinted quads are blitted (and solid ones filled) instead of rasterised
    /// as triangles (on by default in software, where it is many times faster; off on the GPU, where
    /// batching wins).
    void setUprightBlits(bool on) { uprightBlits_ = on && software_; }
    bool uprightBlits() const { return uprightBlits_; }
    /// The surface an offscreen renderer draws into; null for a window.
    SDL_Surface* offscreenSurface() const { return surface_; }
    /// A copy of the last finished frame as an RGBA32 surface (caller frees it); null on failure.
    /// Offscreen this is the frame itself; for a window it is what the last frame read back from
    /// the screen before presenting it, once captureNextFrame() asked for that.
    SDL_Surface* captureFrame() const;
    /// Makes the next endFrame() keep a copy of the frame before it is presented (a window's
    /// picture is undefined after presenting). No effect offscreen, where the frame stays.
    void captureNextFrame() { captureNext_ = true; }
    /// Number of SDL_RenderGeometry calls in the last finished frame.
    int drawCallsLastFrame() const { return lastDrawCalls_; }
    /// Whether what later opaque pictures hide is left out (on by default; off to see the frame as
    /// the nodes ask for it, in tests and measurements).
    void setLeaveOutHidden(bool on) { leaveOutHidden_ = on; }
    /// Whether a picture partly hidden is drawn in pieces around what hides it; by default only on
    /// the GPU, whose pieces are pixel for pixel the whole (see HiddenParts.h). Tests turn it on to
    /// count what a GPU would draw.
    void setCutPictures(bool on) { cutPictures_ = on; }

protected:
    void clipChanged() override;

private:
    /// Leaves out what is hidden and draws the frame's calls.
    void drawFrame();
    /// Draws one kept call of the frame (its vertices already in pixels).
    void submit(Texture2D* texture, const SDL_Vertex* vertices, int vertexCount, const int* indices,
                int indexCount, BlendFunc blend);
    /// The pixels the current clip lets through, for the count of what a frame draws.
    double clippedArea(SDL_Rect rect) const;
    /// Queues triangle a, b, c (indices into the queued vertices), cut smaller when too big.
    void pushSplit(int a, int b, int c);
    /// Software only: an upright, evenly tinted quad drawn as a blit; false when it is not one.
    bool blitQuad(Texture2D* texture, const SDL_Vertex* quad, BlendFunc blend);
    /// Software only: an upright, evenly coloured solid quad drawn as a rectangle fill; false when it
    /// is not one.
    bool fillQuad(const SDL_Vertex* quad, BlendFunc blend);
    /// Offscreen: `rect` (pixels) blended with `color` straight into the frame; false to leave it to SDL.
    bool blendFill(SDL_Rect rect, SDL_Color color);
    static SDL_Rect snapped(float x0, float y0, float x1, float y1);
    SdlRenderer(SDL_Renderer* renderer, SDL_Surface* surface, bool software, Size designSize);
    void flush();
    SDL_Surface* readPixels() const;
    SDL_BlendMode sdlBlendMode(BlendFunc blend);

    SDL_Renderer* renderer_ = nullptr;
    SDL_Surface* surface_ = nullptr;
    bool software_ = false;
    bool uprightBlits_ = false;
    ScreenMapping mapping_;
    bool followView_ = false;

    // The batch being collected; kept between frames so a steady scene allocates nothing.
    std::vector<SDL_Vertex> vertices_;
    std::vector<int> indices_;
    Texture2D* batchTexture_ = nullptr;
    BlendFunc batchBlend_;
    int drawCalls_ = 0;
    int lastDrawCalls_ = 0;
    bool loggedBlendFallback_ = false;
    bool captureNext_ = false;
    SDL_Surface* captured_ = nullptr;

    // The frame as drawn so far: every call, its vertices in pixels, the clips it changed to.
    std::vector<hidden::Draw> frameDraws_;
    std::vector<SDL_Vertex> frameVertices_;
    std::vector<int> frameIndices_;
    std::vector<hidden::Clip> frameClips_;
    SDL_Rect appliedClip_{};
    bool clipApplied_ = false;
    bool leaveOutHidden_ = true;
    bool cutPictures_ = false;
    double pixels_ = 0;
};

} // namespace stage
