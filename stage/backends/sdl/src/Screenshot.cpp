#include "stage/sdl/Screenshot.h"

#include <SDL_image.h>

#include <cstdio>

#include "stage/base/Log.h"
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
    const std::string temp = path + ".part";
    const bool written = IMG_SavePNG(frame, temp.c_str()) == 0;
    SDL_FreeSurface(frame);
    if (!written) {
        Log::write("screenshot: cannot write %s: %s", temp.c_str(), IMG_GetError());
        std::remove(temp.c_str());
        return false;
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        Log::write("screenshot: cannot move %s into place", path.c_str());
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

} // namespace stage
