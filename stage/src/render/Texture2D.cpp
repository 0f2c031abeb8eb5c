#include "stage/render/Texture2D.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <utility>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "stage/base/Log.h"

namespace stage {

namespace {
std::uint64_t gNextId = 1;
// Never destroyed: textures held by other static caches die after this file's statics would.
std::vector<Texture2D*>& live() {
    static auto* v = new std::vector<Texture2D*>();
    return *v;
}

// Rows converted at a time on the way to a software renderer: the whole picture converted at once
// would need a second full copy of it for a moment, at load, when memory is at its highest anyway.
constexpr int kUploadRows = 64;

bool canReadBack(SDL_Renderer* renderer) {
    return SDL_RenderTargetSupported(renderer) == SDL_TRUE;
}

// The bits first..last-1 of one word.
std::uint64_t bitsFrom(int first, int last) {
    const std::uint64_t upTo = last >= 64 ? ~0ull : (1ull << last) - 1;
    return upTo & ~((1ull << first) - 1);
}
} // namespace

// Pictures are the largest blocks the program allocates, and they come and go with the scenes.
// glibc moves its threshold for giving a block its own pages up to the size of the first such block
// freed; after that, pictures of that size land in the common heap, where a freed one stays part of
// the process for good. A fixed threshold keeps every block of a picture's size on pages of its own,
// returned when it is freed; smaller blocks are left as they were.
void Texture2D::keepPicturesOnTheirOwnPages() {
#if defined(__GLIBC__)
    static const bool once = [] { return mallopt(M_MMAP_THRESHOLD, 1 << 20) == 1; }();
    (void)once;
#endif
}

Texture2D::Texture2D(SDL_Surface* surface)
    : surface_(surface), width_(surface->w), height_(surface->h), id_(gNextId++) {
    keepPicturesOnTheirOwnPages();
    measureAlpha();
    live().push_back(this);
}

Texture2D::~Texture2D() {
    dropRendererCopies();
    dropPixels();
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

RefPtr<Texture2D> Texture2D::createWithPixels(int width, int height, std::vector<std::uint8_t>&& rgba) {
    if (width <= 0 || height <= 0 ||
        rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        return nullptr;
    }
    std::vector<std::uint8_t> pixels = std::move(rgba);
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), width, height, 32, width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!s) {
        Log::write("texture: cannot wrap %dx%d pixels: %s", width, height, SDL_GetError());
        return nullptr;
    }
    RefPtr<Texture2D> texture(new Texture2D(s));
    texture->storage_ = std::move(pixels); // the buffer moves, its address stays
    return texture;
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

// The pixels never change, and the software renderer asks for the coverage of a part on every blit
// it plans: two bits a pixel answer that for good, where the pixels themselves may not stay.
void Texture2D::measureAlpha() {
    wordsPerRow_ = (width_ + 63) / 64;
    const std::size_t words = static_cast<std::size_t>(wordsPerRow_) * static_cast<std::size_t>(height_);
    shown_.assign(words, 0);
    hidden_.assign(words, 0);
    bool anyShown = false, anyHidden = false;
    for (int row = 0; row < height_; ++row) {
        const auto* p = static_cast<const std::uint8_t*>(surface_->pixels) + static_cast<std::ptrdiff_t>(row) * surface_->pitch;
        std::uint64_t* shown = shown_.data() + static_cast<std::size_t>(row) * wordsPerRow_;
        std::uint64_t* hidden = hidden_.data() + static_cast<std::size_t>(row) * wordsPerRow_;
        for (int col = 0; col < width_; ++col) {
            const std::uint8_t a = p[col * 4 + 3]; // RGBA32: alpha is the fourth byte
            const std::uint64_t bit = 1ull << (col & 63);
            if (a != 0) {
                shown[col >> 6] |= bit;
                anyShown = true;
            }
            if (a != 255) {
                hidden[col >> 6] |= bit;
                anyHidden = true;
            }
        }
    }
    wholly_ = !anyShown ? Coverage::Transparent : !anyHidden ? Coverage::Opaque : Coverage::Mixed;
    if (wholly_ != Coverage::Mixed) {
        shown_ = {};
        hidden_ = {};
    }
}

Texture2D::Coverage Texture2D::coverage(int x, int y, int w, int h) {
    const int x0 = std::clamp(x, 0, width_), y0 = std::clamp(y, 0, height_);
    const int x1 = std::clamp(x + std::max(w, 0), x0, width_), y1 = std::clamp(y + std::max(h, 0), y0, height_);
    if (x1 == x0 || y1 == y0) {
        return Coverage::Transparent;
    }
    if (wholly_ != Coverage::Mixed) {
        return wholly_;
    }
    const auto key = (static_cast<std::uint64_t>(x0) << 48) | (static_cast<std::uint64_t>(y0 & 0xffff) << 32) |
                     (static_cast<std::uint64_t>((x1 - x0) & 0xffff) << 16) |
                     static_cast<std::uint64_t>((y1 - y0) & 0xffff);
    if (const auto found = coverage_.find(key); found != coverage_.end()) {
        return found->second;
    }
    bool anyShown = false, anyHidden = false;
    const int firstWord = x0 >> 6, lastWord = (x1 - 1) >> 6;
    for (int row = y0; row < y1 && !(anyShown && anyHidden); ++row) {
        const std::size_t at = static_cast<std::size_t>(row) * wordsPerRow_;
        for (int word = firstWord; word <= lastWord; ++word) {
            const int from = word == firstWord ? x0 & 63 : 0;
            const int to = word == lastWord ? ((x1 - 1) & 63) + 1 : 64;
            const std::uint64_t mask = bitsFrom(from, to);
            anyShown |= (shown_[at + word] & mask) != 0;
            anyHidden |= (hidden_[at + word] & mask) != 0;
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

bool Texture2D::opaqueAt(int col, int row) const {
    const std::size_t at = static_cast<std::size_t>(row) * wordsPerRow_ + static_cast<std::size_t>(col >> 6);
    return (hidden_[at] & (1ull << (col & 63))) == 0;
}

// Asked once for each part a picture is drawn with (a window's card, a frame's middle), so the
// straightforward largest rectangle under a histogram of opaque runs, row by row, is cheap enough:
// a 600 x 500 card takes well under a millisecond, and the answer is kept.
Texture2D::PixelRect Texture2D::opaqueInterior(int x, int y, int w, int h) {
    const int x0 = std::clamp(x, 0, width_), y0 = std::clamp(y, 0, height_);
    const int x1 = std::clamp(x + std::max(w, 0), x0, width_), y1 = std::clamp(y + std::max(h, 0), y0, height_);
    if (x1 == x0 || y1 == y0 || wholly_ == Coverage::Transparent) {
        return {};
    }
    if (wholly_ == Coverage::Opaque) {
        return {x0, y0, x1 - x0, y1 - y0};
    }
    const auto key = (static_cast<std::uint64_t>(x0) << 48) | (static_cast<std::uint64_t>(y0 & 0xffff) << 32) |
                     (static_cast<std::uint64_t>((x1 - x0) & 0xffff) << 16) |
                     static_cast<std::uint64_t>((y1 - y0) & 0xffff);
    if (const auto found = interiors_.find(key); found != interiors_.end()) {
        return found->second;
    }
    PixelRect best;
    const int cols = x1 - x0;
    std::vector<int> run(static_cast<std::size_t>(cols) + 1, 0); // opaque pixels straight up from this row
    std::vector<int> stack;
    stack.reserve(static_cast<std::size_t>(cols) + 1);
    for (int row = y0; row < y1; ++row) {
        for (int c = 0; c < cols; ++c) {
            run[static_cast<std::size_t>(c)] = opaqueAt(x0 + c, row) ? run[static_cast<std::size_t>(c)] + 1 : 0;
        }
        stack.clear();
        for (int c = 0; c <= cols; ++c) {
            const int height = c == cols ? 0 : run[static_cast<std::size_t>(c)];
            while (!stack.empty() && run[static_cast<std::size_t>(stack.back())] >= height) {
                const int top = run[static_cast<std::size_t>(stack.back())];
                stack.pop_back();
                const int left = stack.empty() ? 0 : stack.back() + 1;
                if (static_cast<long>(top) * (c - left) > static_cast<long>(best.w) * best.h) {
                    best = {x0 + left, row - top + 1, c - left, top};
                }
            }
            stack.push_back(c);
        }
    }
    if (interiors_.size() >= 256) {
        interiors_.clear();
    }
    interiors_.emplace(key, best);
    return best;
}

Texture2D::PixelRect Texture2D::shownBounds(int x, int y, int w, int h) {
    const int x0 = std::clamp(x, 0, width_), y0 = std::clamp(y, 0, height_);
    const int x1 = std::clamp(x + std::max(w, 0), x0, width_), y1 = std::clamp(y + std::max(h, 0), y0, height_);
    if (x1 == x0 || y1 == y0 || wholly_ == Coverage::Transparent) {
        return {};
    }
    if (wholly_ == Coverage::Opaque) {
        return {x0, y0, x1 - x0, y1 - y0};
    }
    const auto key = (static_cast<std::uint64_t>(x0) << 48) | (static_cast<std::uint64_t>(y0 & 0xffff) << 32) |
                     (static_cast<std::uint64_t>((x1 - x0) & 0xffff) << 16) |
                     static_cast<std::uint64_t>((y1 - y0) & 0xffff);
    if (const auto found = bounds_.find(key); found != bounds_.end()) {
        return found->second;
    }
    int left = x1, right = x0 - 1, top = y1, bottom = y0 - 1;
    for (int row = y0; row < y1; ++row) {
        const std::size_t at = static_cast<std::size_t>(row) * wordsPerRow_;
        for (int col = x0; col < x1; ++col) {
            if ((shown_[at + static_cast<std::size_t>(col >> 6)] & (1ull << (col & 63))) != 0) {
                left = std::min(left, col), right = std::max(right, col);
                top = std::min(top, row), bottom = std::max(bottom, row);
            }
        }
    }
    const PixelRect box = right < left ? PixelRect{} : PixelRect{left, top, right - left + 1, bottom - top + 1};
    if (bounds_.size() >= 256) {
        bounds_.clear();
    }
    bounds_.emplace(key, box);
    return box;
}

void Texture2D::dropPixels() {
    SDL_FreeSurface(surface_);
    surface_ = nullptr;
    std::vector<std::uint8_t>().swap(storage_);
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

// Draws the part into a texture of its own and reads that back: the renderer's copy is the only one
// left once the CPU pixels are gone. Drawn unblended and untinted at its own size, every renderer
// hands back the stored pixels as they are.
SDL_Surface* Texture2D::readBack(int x, int y, int w, int h) const {
    if (!gpu_ || w <= 0 || h <= 0) {
        return nullptr;
    }
    Uint32 format = 0;
    SDL_BlendMode blend = SDL_BLENDMODE_NONE;
    Uint8 r = 255, g = 255, b = 255, a = 255;
    SDL_QueryTexture(gpu_, &format, nullptr, nullptr, nullptr);
    SDL_GetTextureBlendMode(gpu_, &blend);
    SDL_GetTextureColorMod(gpu_, &r, &g, &b);
    SDL_GetTextureAlphaMod(gpu_, &a);
    SDL_Texture* target = SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_TARGET, w, h);
    SDL_Surface* out = target ? SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32) : nullptr;
    bool ok = false;
    if (out) {
        SDL_Texture* previous = SDL_GetRenderTarget(renderer_);
        const SDL_Rect from{x, y, w, h};
        SDL_SetTextureBlendMode(gpu_, SDL_BLENDMODE_NONE);
        SDL_SetTextureColorMod(gpu_, 255, 255, 255);
        SDL_SetTextureAlphaMod(gpu_, 255);
        ok = SDL_SetRenderTarget(renderer_, target) == 0 && SDL_RenderCopy(renderer_, gpu_, &from, nullptr) == 0 &&
             SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGBA32, out->pixels, out->pitch) == 0;
        SDL_SetRenderTarget(renderer_, previous);
        SDL_SetTextureBlendMode(gpu_, blend);
        SDL_SetTextureColorMod(gpu_, r, g, b);
        SDL_SetTextureAlphaMod(gpu_, a);
    }
    if (!ok) {
        Log::write("texture: cannot read back %s: %s", path_.c_str(), SDL_GetError());
        SDL_FreeSurface(out);
        out = nullptr;
    }
    if (target) {
        SDL_DestroyTexture(target);
    }
    return out;
}

SDL_Surface* Texture2D::copyPixels() {
    if (surface_) {
        return SDL_ConvertSurfaceFormat(surface_, SDL_PIXELFORMAT_RGBA32, 0);
    }
    return readBack(0, 0, width_, height_);
}

SDL_Texture* Texture2D::sdlTexture(SDL_Renderer* renderer) {
    if (gpu_ && renderer_ == renderer) {
        return gpu_;
    }
    if (!surface_ && gpu_) {
        surface_ = readBack(0, 0, width_, height_); // moving to another renderer
    }
    dropRendererCopies();
    if (!surface_) {
        Log::write("texture: %s has no pixels left to upload", path_.c_str());
        return nullptr;
    }
    renderer_ = renderer;
    SDL_RendererInfo info{};
    const bool software = SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
    if (software) {
        // SDL's software blitters have their fast paths (plain copies, scaling, blending) for a
        // source in the frame's own order; any other order is converted pixel by pixel on every blit.
        gpu_ = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, width_, height_);
        const int rows = std::min(kUploadRows, height_);
        SDL_Surface* strip = gpu_ ? SDL_CreateRGBSurfaceWithFormat(0, width_, rows, 32, SDL_PIXELFORMAT_ARGB8888) : nullptr;
        bool ok = strip != nullptr;
        for (int top = 0; ok && top < height_; top += rows) {
            const int n = std::min(rows, height_ - top);
            const auto* from = static_cast<const std::uint8_t*>(surface_->pixels) + static_cast<std::ptrdiff_t>(top) * surface_->pitch;
            const SDL_Rect part{0, top, width_, n};
            ok = SDL_ConvertPixels(width_, n, SDL_PIXELFORMAT_RGBA32, from, surface_->pitch, SDL_PIXELFORMAT_ARGB8888,
                                   strip->pixels, strip->pitch) == 0 &&
                 SDL_UpdateTexture(gpu_, &part, strip->pixels, strip->pitch) == 0;
        }
        SDL_FreeSurface(strip);
        if (!ok && gpu_) {
            SDL_DestroyTexture(gpu_);
            gpu_ = nullptr;
        }
    } else {
        gpu_ = SDL_CreateTextureFromSurface(renderer, surface_);
    }
    if (!gpu_) {
        Log::write("texture: upload of %s failed: %s", path_.c_str(), SDL_GetError());
        return nullptr;
    }
    SDL_SetTextureBlendMode(gpu_, SDL_BLENDMODE_BLEND);
    // The renderer's copy is the picture from now on; a renderer that cannot hand pixels back
    // leaves ours in place.
    if (canReadBack(renderer)) {
        dropPixels();
    }
    return gpu_;
}

void Texture2D::releaseRendererCopies(SDL_Renderer* renderer) {
    for (Texture2D* t : live()) {
        if (t->renderer_ != renderer) {
            continue;
        }
        // One texture at a time, so that the pixels never exist twice for more than one picture.
        if (!t->surface_) {
            t->surface_ = t->readBack(0, 0, t->width_, t->height_);
        }
        t->dropRendererCopies();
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
    // The part alone, from the CPU pixels while they last, else from the renderer's copy.
    SDL_Surface* source = nullptr;
    int sx = x, sy = y;
    if (surface_) {
        source = surface_;
    } else {
        source = readBack(x, y, w, h);
        sx = sy = 0;
        if (!source) {
            return nullptr;
        }
    }
    SDL_Surface* part = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (part) {
        // Mirrored as asked, and in the frame's byte order on the way.
        for (int row = 0; row < h; ++row) {
            const int fromRow = sy + (vertical ? h - 1 - row : row);
            const auto* from = static_cast<const std::uint8_t*>(source->pixels) + static_cast<std::ptrdiff_t>(fromRow) * source->pitch;
            auto* to = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(part->pixels) +
                                                        static_cast<std::ptrdiff_t>(row) * part->pitch);
            for (int col = 0; col < w; ++col) {
                const std::uint8_t* p = from + static_cast<std::ptrdiff_t>(sx + (horizontal ? w - 1 - col : col)) * 4;
                to[col] = (static_cast<std::uint32_t>(p[3]) << 24) | (static_cast<std::uint32_t>(p[0]) << 16) |
                          (static_cast<std::uint32_t>(p[1]) << 8) | p[2];
            }
        }
    }
    if (source != surface_) {
        SDL_FreeSurface(source);
    }
    SDL_Texture* tex = part ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h) : nullptr;
    if (tex && SDL_UpdateTexture(tex, nullptr, part->pixels, part->pitch) != 0) {
        SDL_DestroyTexture(tex);
        tex = nullptr;
    }
    SDL_FreeSurface(part);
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

std::size_t Texture2D::liveCpuBytes() {
    std::size_t bytes = 0;
    for (const Texture2D* t : live()) {
        if (t->surface_) {
            bytes += static_cast<std::size_t>(t->surface_->pitch) * static_cast<std::size_t>(t->height_);
        }
    }
    return bytes;
}

} // namespace stage
