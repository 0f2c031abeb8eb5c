#include "stage/sdl/Screenshot.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "stage/base/Log.h"
#include "stage/io/FileUtils.h"
#include "stage/io/Image.h"
#include "stage/scene/Director.h"
#include "stage/sdl/SdlRenderer.h"

namespace stage {

namespace {
SdlRenderer* gDefault = nullptr;
}

void Screenshot::setDefault(SdlRenderer* renderer) {
    gDefault = renderer;
}

bool Screenshot::save(const std::string& path) {
    if (!gDefault) {
        Log::write("screenshot: no renderer to capture (%s not written)", path.c_str());
        return false;
    }
    return save(*gDefault, path);
}

bool Screenshot::save(SdlRenderer& renderer, const std::string& path) {
    if (!renderer.offscreenSurface()) {
        // A window's frame is gone once presented: draw the current state once more and keep it.
        renderer.captureNextFrame();
        if (Director::getInstance()->getRenderer() == &renderer) {
            Director::getInstance()->drawScene();
        }
    }
    SDL_Surface* frame = renderer.captureFrame();
    if (!frame) {
        Log::write("screenshot: cannot capture the frame for %s", path.c_str());
        return false;
    }
    // The frame is copied out of SDL's surface and written through the atomic file writer: a full
    // disk then fails the save instead of leaving a short or empty picture behind.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(frame->w) * static_cast<std::size_t>(frame->h) * 4);
    for (int y = 0; y < frame->h; ++y) {
        std::memcpy(rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(frame->w) * 4,
                    static_cast<const std::uint8_t*>(frame->pixels) + static_cast<std::ptrdiff_t>(y) * frame->pitch,
                    static_cast<std::size_t>(frame->w) * 4);
    }
    const int w = frame->w, h = frame->h;
    SDL_FreeSurface(frame);
    RefPtr<Image> image = Image::createWithPixels(w, h, std::move(rgba));
    const std::vector<std::uint8_t> png = image ? image->encode(Image::Format::Png) : std::vector<std::uint8_t>();
    if (png.empty()) {
        Log::write("screenshot: cannot encode the frame for %s", path.c_str());
        return false;
    }
    if (!FileUtils::writeFileAtomically(path, png.data(), png.size())) {
        Log::write("screenshot: cannot write %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace stage
