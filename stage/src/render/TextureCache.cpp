/*
 * Loads pictures from disk into textures and hands out shared references to them, so a file is
 * decoded once while its texture stays cached. Entries are keyed by resolved full path, and
 * lookups try the name as given before resolving it. The map holds one reference per texture,
 * which lets unused ones be told apart by their count and dropped.
 */
#include "stage/render/TextureCache.h"

#include "stage/base/Log.h"
#include "stage/io/FileUtils.h"
#include "stage/io/Image.h"
#include "stage/io/TextureArchive.h"

namespace stage {

TextureCache& TextureCache::getInstance() {
    static TextureCache instance;
    return instance;
}

RefPtr<Texture2D> TextureCache::addImage(const std::string& path) {
    Texture2D::keepPicturesOnTheirOwnPages();
    // Keys are full paths, so this hits when the caller passes one and saves the path search.
    if (auto it = textures_.find(path); it != textures_.end()) {
        return it->second;
    }
    const std::string full = FileUtils::getInstance().fullPathForFilename(path);
    if (full.empty()) {
        Log::write("textures: %s not found", path.c_str());
        return nullptr;
    }
    // Different short names that resolve to the same file end up sharing one texture.
    if (auto it = textures_.find(full); it != textures_.end()) {
        return it->second;
    }
    const auto bytes = FileUtils::getInstance().getDataFromFile(full);
    if (!bytes) {
        Log::write("textures: cannot read %s", full.c_str());
        return nullptr;
    }
    // Decoders log their own reason; one line per failed load is enough.
    const RefPtr<Image> image =
        TextureArchive::isArchiveName(full)
            ? TextureArchive::decode(bytes->data(), bytes->size(), path)
            : Image::createFromData(bytes->data(), bytes->size(), Image::kDefaultMaxDimension, path);
    if (!image) {
        return nullptr;
    }
    // Read into locals first, because takePixels() in the same argument list could otherwise be
    // evaluated before them.
    const int width = image->width(), height = image->height();
    RefPtr<Texture2D> texture = Texture2D::createWithPixels(width, height, image->takePixels());
    if (!texture) {
        return nullptr;
    }
    texture->setPath(path);
    // Stored only after success, so a failed load is tried again on the next call.
    textures_.emplace(full, texture);
    return texture;
}

RefPtr<Texture2D> TextureCache::getTextureForKey(const std::string& path) const {
    if (auto it = textures_.find(path); it != textures_.end()) {
        return it->second;
    }
    const std::string full = FileUtils::getInstance().fullPathForFilename(path);
    if (auto it = textures_.find(full); it != textures_.end()) {
        return it->second;
    }
    return nullptr;
}

void TextureCache::removeTextureForKey(const std::string& path) {
    if (textures_.erase(path) == 0) {
        textures_.erase(FileUtils::getInstance().fullPathForFilename(path));
    }
}

void TextureCache::removeUnusedTextures() {
    // A count of 1 means the map's own reference is the last one.
    std::erase_if(textures_, [](const auto& entry) { return entry.second->referenceCount() == 1; });
}

std::size_t TextureCache::bytes() const {
    std::size_t total = 0;
    for (const auto& entry : textures_) {
        total += entry.second->pixelBytes();
    }
    return total;
}

void TextureCache::removeAllTextures() {
    textures_.clear();
}

} // namespace stage
