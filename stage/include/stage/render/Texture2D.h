#pragma once
#include <cstddef>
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

/// One picture. Its pixels (RGBA32, byte order R, G, B, A) are kept on the CPU only until a drawing
/// back end has its own copy (sdlTexture()); from then on that copy is the only one, and the pixels
/// are read back from it when they are needed again (another renderer, a mirrored part, the renderer
/// going away). What drawing asks of the pixels themselves, the alpha coverage of a part, is worked
/// out once when the texture is made. One pixel is one design point.
class Texture2D : public Ref {
public:
    /// Takes ownership of `surface` (converted to RGBA32 when it has another format). Null on failure.
    static RefPtr<Texture2D> createWithSurface(SDL_Surface* surface);
    /// Copies `width` × `height` RGBA pixels (row-major, top row first, 4 bytes a pixel).
    static RefPtr<Texture2D> createWithPixels(int width, int height, const std::uint8_t* rgba);
    /// Takes `width` × `height` RGBA pixels without copying them; null when the sizes do not match.
    static RefPtr<Texture2D> createWithPixels(int width, int height, std::vector<std::uint8_t>&& rgba);
    ~Texture2D() override;

    int pixelsWide() const { return width_; }
    int pixelsHigh() const { return height_; }
    Size contentSize() const { return {static_cast<float>(width_), static_cast<float>(height_)}; }
    /// The bytes the picture's pixels take (4 a pixel), wherever they are kept.
    std::size_t pixelBytes() const { return static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4; }
    /// The CPU pixels (SDL_PIXELFORMAT_RGBA32), or null once a renderer holds the only copy.
    SDL_Surface* surface() const { return surface_; }
    /// A new RGBA32 surface with the pixels, from the CPU copy or read back from the renderer's;
    /// the caller frees it. Null when neither can give them.
    SDL_Surface* copyPixels();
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
    /// an empty part is Transparent).
    Coverage coverage(int x, int y, int w, int h);
    /// A rectangle of texture pixels, top-left origin.
    struct PixelRect {
        int x = 0, y = 0, w = 0, h = 0;
        bool empty() const { return w <= 0 || h <= 0; }
    };
    /// The largest rectangle of wholly opaque pixels inside the part x..x+w, y..y+h (clamped as for
    /// coverage()); empty when there is none. What a picture hides of whatever lies beneath it.
    PixelRect opaqueInterior(int x, int y, int w, int h);
    /// The box around the pixels of the part x..x+w, y..y+h that are not wholly transparent (clamped
    /// as for coverage()); empty when all are. What of a picture can show at all.
    PixelRect shownBounds(int x, int y, int w, int h);
    /// Drops every copy made for `renderer`, reading the pixels back first where it held the only
    /// one; a back end calls this before destroying a renderer.
    static void releaseRendererCopies(SDL_Renderer* renderer);
    /// Has the C library give every block the size of a picture pages of its own, which go back to
    /// the system when the block is freed (glibc; elsewhere nothing). Called before pictures load.
    static void keepPicturesOnTheirOwnPages();
    /// Number of live textures, for leak checks in tests.
    static int liveCount();
    /// Bytes of pixels the live textures keep on the CPU, for memory checks in tests.
    static std::size_t liveCpuBytes();

private:
    explicit Texture2D(SDL_Surface* surface);
    SDL_Surface* surface_ = nullptr;
    std::vector<std::uint8_t> storage_; // the pixels of surface_ when they were handed over
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* gpu_ = nullptr;
    int width_ = 0, height_ = 0;
    std::uint64_t id_ = 0;
    std::string path_;
    // Alpha 0 and alpha 255 at each pixel, one bit each, rows padded to whole words; empty when the
    // whole picture is one or the other (wholly_ then says which).
    std::vector<std::uint64_t> shown_, hidden_;
    int wordsPerRow_ = 0;
    Coverage wholly_ = Coverage::Mixed;
    std::unordered_map<std::uint64_t, Coverage> coverage_;
    std::unordered_map<std::uint64_t, PixelRect> interiors_, bounds_;
    bool opaqueAt(int col, int row) const;
    std::unordered_map<std::uint64_t, SDL_Texture*> mirrored_; // made for renderer_
    void measureAlpha();
    SDL_Surface* readBack(int x, int y, int w, int h) const;
    void dropRendererCopies();
    void dropPixels();
};

} // namespace stage
