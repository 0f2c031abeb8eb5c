#include "stage/render/Texture2D.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "stage/base/Log.h"

namespace stage {

namespace {
std::uint64_t gNextId = 1;
// Never destroyed: textures held by other static caches die after this file's statics would.
std::vector<Texture2D*>& live() {
    static auto* v = new std::vector<Texture2D*>();
    return *v;
}
} // namespace

Texture2D::Texture2D(SDL_Surface* surface)
    : surface_(surface), width_(surface->w), height_(surface->h), id_(gNextId++) {
    live().push_back(this);
}

Texture2D::~Texture2D() {
    dropRendererCopies();
    SDL_FreeSurface(surface_);
    auto& v = live();
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

RefPtr<Texture2D> Texture2D::createWithSurface(SDL_Surface* surface) {
    if (!surface) {
        return nullptr;
    }
    if (surface->format->format != SDL_PIXELFORMAT_RGBA32) {
        SDL_Surface* converted = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGBA32, 0);
        SDL_FreeSurface(surface);
        if (!converted) {
            Log::write("texture: cannot convert surface: %s", SDL_GetError());
            return nullptr;
        }
        surface = converted;
    }
    return RefPtr<Texture2D>(new Texture2D(surface));
}

RefPtr<Texture2D> Texture2D::createWithPixels(int width, int height, const std::uint8_t* rgba) {
    if (width <= 0 || height <= 0 || !rgba) {
        return nullptr;
    }
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
    if (!s) {
        Log::write("texture: cannot allocate %dx%d: %s", width, height, SDL_GetError());
        return nullptr;
    }
    const size_t row = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
        std::memcpy(static_cast<std::uint8_t*>(s->pixels) + static_cast<size_t>(y) * s->pitch,
                    rgba + static_cast<size_t>(y) * row, row);
    }
    return RefPtr<Texture2D>(new Texture2D(s));
}

void Texture2D::dropRendererCopies() {
    if (gpu_) {
        SDL_DestroyTexture(gpu_);
        gpu_ = nullptr;
    }
    for (const auto& entry : mirrored_) {
        SDL_DestroyTexture(entry.second);
    }
    mirrored_.clear();
    renderer_ = nullptr;
}

SDL_Texture* Texture2D::sdlTexture(SDL_Renderer* renderer) {
    if (gpu_ && renderer_ == renderer) {
        return gpu_;
    }
    dropRendererCopies();
    renderer_ = renderer;
    SDL_RendererInfo info{};
    const bool software = SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
    if (software) {
        // SDL's software blitters have their fast paths (plain copies, scaling, blending) for a
        // source in the frame's own order; any other order is converted pixel by pixel on every blit.
        gpu_ = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, width_, height_);
        SDL_Surface* argb = gpu_ ? SDL_ConvertSurfaceFormat(surface_, SDL_PIXELFORMAT_ARGB8888, 0) : nullptr;
        if (!argb || SDL_UpdateTexture(gpu_, nullptr, argb->pixels, argb->pitch) != 0) {
            if (gpu_) {
                SDL_DestroyTexture(gpu_);
            }
            gpu_ = nullptr;
        }
        SDL_FreeSurface(argb);
    } else {
        gpu_ = SDL_CreateTextureFromSurface(renderer, surface_);
    }
    if (!gpu_) {
        Log::write("texture: upload of %s failed: %s", path_.c_str(), SDL_GetError());
        return nullptr;
    }
    SDL_SetTextureBlendMode(gpu_, SDL_BLENDMODE_BLEND);
    return gpu_;
}

Texture2D::Coverage Texture2D::coverage(int x, int y, int w, int h) {
    const int x0 = std::clamp(x, 0, width_), y0 = std::clamp(y, 0, height_);
    const int x1 = std::clamp(x + std::max(w, 0), x0, width_), y1 = std::clamp(y + std::max(h, 0), y0, height_);
    const auto key = (static_cast<std::uint64_t>(x0) << 48) | (static_cast<std::uint64_t>(y0 & 0xffff) << 32) |
                     (static_cast<std::uint64_t>((x1 - x0) & 0xffff) << 16) |
                     static_cast<std::uint64_t>((y1 - y0) & 0xffff);
    if (const auto found = coverage_.find(key); found != coverage_.end()) {
        return found->second;
    }
    bool anyShown = false, anyHidden = false;
    for (int row = y0; row < y1 && !(anyShown && anyHidden); ++row) {
        const auto* p = static_cast<const std::uint8_t*>(surface_->pixels) + static_cast<std::ptrdiff_t>(row) * surface_->pitch;
        for (int col = x0; col < x1; ++col) {
            const std::uint8_t a = p[col * 4 + 3]; // RGBA32: alpha is the fourth byte
            anyShown |= a != 0;
            anyHidden |= a != 255;
        }
    }
    const Coverage c = !anyShown ? Coverage::Transparent : !anyHidden ? Coverage::Opaque : Coverage::Mixed;
    // Sprites use a handful of parts of a picture; a caller asking for ever new ones (a scrolling
    // part, say) must not grow the table without end.
    if (coverage_.size() >= 256) {
        coverage_.clear();
    }
    coverage_.emplace(key, c);
    return c;
}

void Texture2D::releaseRendererCopies(SDL_Renderer* renderer) {
    for (Texture2D* t : live()) {
        if (t->renderer_ == renderer) {
            t->dropRendererCopies();
        }
    }
}

SDL_Texture* Texture2D::mirroredPart(SDL_Renderer* renderer, int x, int y, int w, int h, bool horizontal,
                                     bool vertical) {
    if (!sdlTexture(renderer) || w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > width_ || y + h > height_) {
        return nullptr;
    }
    const std::uint64_t key = (static_cast<std::uint64_t>(x) << 48) | (static_cast<std::uint64_t>(y & 0xffff) << 32) |
                              (static_cast<std::uint64_t>(w & 0x7fff) << 17) |
                              (static_cast<std::uint64_t>(h & 0x7fff) << 2) | (horizontal ? 1u : 0u) |
                              (vertical ? 2u : 0u);
    if (const auto found = mirrored_.find(key); found != mirrored_.end()) {
        return found->second;
    }
    // Animation frames and flipped sprites are few; anything asking for ever new parts is bounded.
    if (mirrored_.size() >= 512) {
        for (const auto& entry : mirrored_) {
            SDL_DestroyTexture(entry.second);
        }
        mirrored_.clear();
    }
    SDL_Surface* part = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    if (!part) {
        return nullptr;
    }
    for (int row = 0; row < h; ++row) {
        const int fromRow = y + (vertical ? h - 1 - row : row);
        const auto* from = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(surface_->pixels) +
                                                                 static_cast<std::ptrdiff_t>(fromRow) * surface_->pitch);
        auto* to = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(part->pixels) +
                                                    static_cast<std::ptrdiff_t>(row) * part->pitch);
        for (int col = 0; col < w; ++col) {
            to[col] = from[x + (horizontal ? w - 1 - col : col)];
        }
    }
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(part, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(part);
    SDL_Texture* tex = argb ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h) : nullptr;
    if (tex && SDL_UpdateTexture(tex, nullptr, argb->pixels, argb->pitch) != 0) {
        SDL_DestroyTexture(tex);
        tex = nullptr;
    }
    SDL_FreeSurface(argb);
    if (!tex) {
        Log::write("texture: cannot mirror a part of %s: %s", path_.c_str(), SDL_GetError());
        return nullptr;
    }
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    mirrored_.emplace(key, tex);
    return tex;
}

int Texture2D::liveCount() {
    return static_cast<int>(live().size());
}

} // namespace stage
