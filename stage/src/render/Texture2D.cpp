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
    if (gpu_) {
        SDL_DestroyTexture(gpu_);
    }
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

SDL_Texture* Texture2D::sdlTexture(SDL_Renderer* renderer) {
    if (gpu_ && renderer_ == renderer) {
        return gpu_;
    }
    if (gpu_) {
        SDL_DestroyTexture(gpu_);
        gpu_ = nullptr;
    }
    renderer_ = renderer;
    gpu_ = SDL_CreateTextureFromSurface(renderer, surface_);
    if (!gpu_) {
        Log::write("texture: upload of %s failed: %s", path_.c_str(), SDL_GetError());
        return nullptr;
    }
    SDL_SetTextureBlendMode(gpu_, SDL_BLENDMODE_BLEND);
    return gpu_;
}

void Texture2D::releaseRendererCopies(SDL_Renderer* renderer) {
    for (Texture2D* t : live()) {
        if (t->renderer_ == renderer && t->gpu_) {
            SDL_DestroyTexture(t->gpu_);
            t->gpu_ = nullptr;
            t->renderer_ = nullptr;
        }
    }
}

int Texture2D::liveCount() {
    return static_cast<int>(live().size());
}

} // namespace stage
