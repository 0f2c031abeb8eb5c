#pragma once
#include <cstddef>
#include <map>
#include <string>

#include "stage/base/Ref.h"
#include "stage/render/Texture2D.h"

namespace stage {

/// Textures by file: each picture is read and decoded once, then handed out again from memory.
/// Plain pictures (PNG, JPEG) and encrypted texture archives (".pvr.ccz") load the same way.
class TextureCache {
public:
    /// The engine's cache, which sprites load their image files through unless a test hooks them.
    static TextureCache& getInstance();

    TextureCache() = default;
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    /// The texture of `path` (absolute, or a resource name resolved through the search paths),
    /// loaded on first use; null, with one log line, when it is missing or cannot be decoded.
    RefPtr<Texture2D> addImage(const std::string& path);
    /// A texture already in the cache, or null; never reads a file.
    RefPtr<Texture2D> getTextureForKey(const std::string& path) const;
    /// Drops the cache's hold on one texture; users keep theirs.
    void removeTextureForKey(const std::string& path);
    /// Drops every texture nobody else holds (sprites, frames); a later addImage() of one of them
    /// reads it again. The director calls it whenever a scene has left.
    void removeUnusedTextures();
    /// Drops every texture from the cache.
    void removeAllTextures();
    /// Number of cached textures.
    std::size_t count() const { return textures_.size(); }
    /// Bytes of pixels of the cached textures.
    std::size_t bytes() const;

private:
    // Keyed by the resolved full path, so two spellings of one file share a texture.
    std::map<std::string, RefPtr<Texture2D>> textures_;
};

} // namespace stage
