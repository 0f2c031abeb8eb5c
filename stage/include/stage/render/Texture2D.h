#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "stage/base/Ref.h"
#include "stage/base/Types.h"

struct SDL_Surface;
struct SDL_Texture;
struct SDL_Renderer;

namespace stage {

/// Pixels of one picture, kept on the CPU as an RGBA32 surface (byte order R, G, B, A). A drawing
/// back end asks for its own GPU or software texture with sdlTexture(); that copy is made on first
/// use and kept until the texture or the renderer goes away. One pixel is one design point.
class Texture2D : public Ref {
public:
    /// Takes ownership of `surface` (converted to RGBA32 when it has another format). Null on failure.
    static RefPtr<Texture2D> createWithSurface(SDL_Surface* surface);
    /// Copies `width` × `height` RGBA pixels (row-major, top row first, 4 bytes a pixel).
    static RefPtr<Texture2D> createWithPixels(int width, int height, const std::uint8_t* rgba);
    ~Texture2D() override;

    int pixelsWide() const { return width_; }
    int pixelsHigh() const { return height_; }
    Size contentSize() const { return {static_cast<float>(width_), static_cast<float>(height_)}; }
    /// The CPU pixels (SDL_PIXELFORMAT_RGBA32).
    SDL_Surface* surface() const { return surface_; }
    /// Unique and never reused within a process: draw batching keys on it.
    std::uint64_t id() const { return id_; }
    /// Where the pixels came from (file path or archive name), for dumps and logs.
    const std::string& path() const { return path_; }
    void setPath(std::string path) { path_ = std::move(path); }

    /// The renderer's copy of these pixels, created on first use. A software renderer gets it in
    /// the byte order its blitters are fastest with (the offscreen frame's, ARGB8888).
    SDL_Texture* sdlTexture(SDL_Renderer* renderer);

    /// A software renderer's copy of the part x, y, w, h of the picture mirrored left to right
    /// and/or upside down, made on first use and kept: SDL's software renderer draws a flipped
    /// copy through a slow general path (a temporary surface for every blit), a mirrored picture
    /// as a plain blit. Null when it cannot be made.
    SDL_Texture* mirroredPart(SDL_Renderer* renderer, int x, int y, int w, int h, bool horizontal, bool vertical);

    /// What the alpha of a part of the picture says about drawing it.
    enum class Coverage : std::uint8_t {
        Transparent, ///< alpha 0 everywhere: drawing it blended changes nothing
        Opaque,      ///< alpha 255 everywhere: drawn untinted it needs no blending
        Mixed,
    };
    /// The coverage of the texture pixels x..x+w, y..y+h (top-left origin, clamped to the picture;
    /// an empty part is Transparent). The pixels never change, so each part is read once and kept.
    Coverage coverage(int x, int y, int w, int h);
    /// Drops every copy made for `renderer`; a back end calls this before destroying a renderer.
    static void releaseRendererCopies(SDL_Renderer* renderer);
    /// Number of live textures, for leak checks in tests.
    static int liveCount();

private:
    explicit Texture2D(SDL_Surface* surface);
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* gpu_ = nullptr;
    int width_ = 0, height_ = 0;
    std::uint64_t id_ = 0;
    std::string path_;
    std::unordered_map<std::uint64_t, Coverage> coverage_;
    std::unordered_map<std::uint64_t, SDL_Texture*> mirrored_; // made for renderer_
    void dropRendererCopies();
};

} // namespace stage
