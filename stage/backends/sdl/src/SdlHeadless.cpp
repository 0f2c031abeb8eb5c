/*
 * Owns the single offscreen renderer of a headless run and lends raw pointers to it to the
 * director, the screenshot code and the headless runner. attach() hands these out and detach()
 * withdraws them before destroying the renderer.
 */
#include "stage/sdl/SdlHeadless.h"

#include <memory>

#include "stage/base/Log.h"
#include "stage/headless/Headless.h"
#include "stage/scene/Director.h"
#include "stage/sdl/Screenshot.h"
#include "stage/sdl/SdlRenderer.h"

namespace stage {

namespace {
std::unique_ptr<SdlRenderer>& installed() {
    static std::unique_ptr<SdlRenderer> r;
    return r;
}
} // namespace

bool SdlHeadless::attach(int width, int height) {
    // Any earlier renderer goes first, so a failed attach leaves none installed.
    detach();
    auto r = SdlRenderer::createOffscreen(width, height, Director::getInstance()->getWinSize());
    if (!r) {
        Log::write("headless: no offscreen renderer; screenshots are unavailable");
        return false;
    }
    r->followDirectorView(true);
    Director::getInstance()->setRenderer(r.get());
    Screenshot::setDefault(r.get());
    Headless::setBenchRenderer(r.get());
    installed() = std::move(r);
    // A screenshot shows the state as it is now, also before the first frame or after input that
    // has not been drawn yet.
    Headless::setScreenshotHook([](const std::string& path) {
        // Looked up at call time rather than captured, so the hook holds no pointer of its own.
        SdlRenderer* r = renderer();
        if (!r) {
            return false;
        }
        Director::getInstance()->drawScene();
        return Screenshot::save(*r, path);
    });
    return true;
}

void SdlHeadless::detach() {
    auto& r = installed();
    if (!r) {
        return;
    }
    Headless::setScreenshotHook(nullptr);
    Headless::setBenchRenderer(nullptr);
    // A renderer that someone else has installed since then is left in place.
    if (Director::getInstance()->getRenderer() == r.get()) {
        Director::getInstance()->setRenderer(nullptr);
    }
    Screenshot::setDefault(nullptr);
    r.reset();
}

SdlRenderer* SdlHeadless::renderer() {
    return installed().get();
}

} // namespace stage
