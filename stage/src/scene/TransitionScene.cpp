/*
 * Plays an outgoing scene against an incoming one for a set time, standing in as the running scene
 * meanwhile. update advances the clock, lets the outgoing scene go once it is no longer shown, and
 * at the end asks the Director to put the incoming scene in place. The exit of the outgoing scene
 * goes through leaveOutScene, whose flag makes it happen once, whether the transition runs its
 * course or is cut short.
 */
#include "stage/scene/TransitionScene.h"

#include <algorithm>
#include <cmath>

#include "stage/base/Log.h"
#include "stage/render/Renderer.h"
#include "stage/scene/Director.h"
#include "stage/scene/TransitionFade.h"
#include "stage/scene/TransitionShrinkGrow.h"

namespace stage {

bool TransitionScene::initWithDuration(float duration, RefPtr<Scene> scene) {
    if (!Scene::init()) {
        return false;
    }
    if (!scene) {
        Log::write("Transition: no incoming scene");
        return false;
    }
    duration_ = std::max(0.0f, duration);
    in_ = std::move(scene);
    return true;
}

// Runs from 0 to 1. A duration of zero counts as complete at once, which also avoids the division.
float TransitionScene::getProgress() const {
    if (duration_ <= 0) {
        return 1;
    }
    return static_cast<float>(std::min(1.0, elapsed_ / duration_));
}

void TransitionScene::onEnter() {
    Scene::onEnter();
    elapsed_ = 0;
    finished_ = false;
    outLeft_ = false;
    // The outgoing scene only hears that its exit has begun; its onExit waits for leaveOutScene,
    // since it may still be drawn.
    if (out_) {
        out_->onExitTransitionDidStart();
    }
    in_->onEnter();
    scheduleUpdate();
}

void TransitionScene::update(float dt) {
    if (finished_) {
        return;
    }
    elapsed_ += dt;
    if (out_ && !outLeft_ && !showsOutScene()) {
        Director* director = Director::getInstance();
        // Drawing follows later in the same frame, so outSceneLeavingNow finds this number again
        // and TransitionFade keeps that frame black.
        outLeftInFrame_ = director->getTotalFrames();
        leaveOutScene();
        director->releaseLater(out_);
        out_ = nullptr;
        director->noteSceneLeft();
    }
    // The small margin lets a sum of frame times that falls a hair short of the duration still end
    // in this frame.
    if (elapsed_ + 1e-6 >= duration_) {
        finished_ = true;
        // A replacement asked for meanwhile wins; the director then ends this transition.
        Director* director = Director::getInstance();
        if (!director->hasPendingScene()) {
            director->replaceScene(in_);
        }
    }
}

void TransitionScene::finishNow() {
    finished_ = true;
    leaveOutScene();
}

void TransitionScene::leaveOutScene() {
    if (out_ && !outLeft_) {
        outLeft_ = true;
        out_->onExit();
        out_->cleanup();
    }
}

bool TransitionScene::outSceneLeavingNow() const {
    return outLeftInFrame_ == Director::getInstance()->getTotalFrames();
}

// The exit may come before the time is up, so the outgoing scene is made to leave here; if it
// already has, nothing happens to it twice.
void TransitionScene::onExit() {
    finishNow();
    Scene::onExit();
}

void TransitionScene::cleanup() {
    Scene::cleanup();
    // The incoming scene goes on without us; the outgoing one is done.
    Director::getInstance()->releaseLater(out_);
    out_ = nullptr;
}

namespace {
void drawBlack(Renderer& renderer, std::uint8_t alpha) {
    const Size s = Director::getInstance()->getWinSize();
    const Color4B c{0, 0, 0, alpha};
    const Vertex quad[4] = {{{0, s.height}, c, {0, 0}},
                            {{0, 0}, c, {0, 1}},
                            {{s.width, s.height}, c, {1, 0}},
                            {{s.width, 0}, c, {1, 1}}};
    renderer.drawQuad(nullptr, quad, BlendFunc::normal());
}

// Scales about a point of the canvas given in fractions of its size.
AffineTransform scaledAbout(float scale, Vec2 anchor) {
    const Size s = Director::getInstance()->getWinSize();
    const Vec2 p{anchor.x * s.width, anchor.y * s.height};
    // Keeps p where it is: with p.x = 256 and scale 0.5 the offset is 128, and 0.5 * 256 + 128 is
    // 256 again.
    return {scale, 0, 0, scale, p.x - scale * p.x, p.y - scale * p.y};
}
} // namespace

// Turning false at half time is what makes update drop the outgoing scene while black covers the
// screen.
bool TransitionFade::showsOutScene() const {
    return getProgress() < 0.5f;
}

RefPtr<TransitionFade> TransitionFade::create(float duration, RefPtr<Scene> scene) {
    RefPtr<TransitionFade> t(new TransitionFade());
    return t->initWithDuration(duration, std::move(scene)) ? t : nullptr;
}

void TransitionFade::visit(Renderer& renderer, const AffineTransform& parentWorld,
                           std::uint8_t parentOpacity) {
    // Black rises over the first half and fades over the second: progress 0.25 and 0.75 both give
    // 127.5, rounded to alpha 128.
    const float p = getProgress();
    if (p < 0.5f) {
        if (getOutScene()) {
            getOutScene()->visit(renderer, parentWorld, parentOpacity);
        }
        drawBlack(renderer, static_cast<std::uint8_t>(std::lround(p * 2 * 255)));
    } else if (outSceneLeavingNow()) {
        // Half way: the screen stays black while the outgoing scene's pictures go.
        drawBlack(renderer, 255);
    } else {
        getInScene()->visit(renderer, parentWorld, parentOpacity);
        drawBlack(renderer, static_cast<std::uint8_t>(std::lround((1 - p) * 2 * 255)));
    }
}

RefPtr<TransitionShrinkGrow> TransitionShrinkGrow::create(float duration, RefPtr<Scene> scene) {
    RefPtr<TransitionShrinkGrow> t(new TransitionShrinkGrow());
    return t->initWithDuration(duration, std::move(scene)) ? t : nullptr;
}

void TransitionShrinkGrow::visit(Renderer& renderer, const AffineTransform& parentWorld,
                                 std::uint8_t parentOpacity) {
    // Eased out: quick at first, settling at the end.
    const float e = std::pow(getProgress(), 1.0f / 2.0f);
    // At a quarter of the time e is already 0.5, so both scenes stand at half size. The lower
    // limits keep either scale from reaching zero, where the transform would have no inverse.
    getInScene()->visit(renderer, parentWorld * scaledAbout(std::max(e, 0.001f), {1.0f / 3, 0.5f}),
                        parentOpacity);
    if (getOutScene()) {
        getOutScene()->visit(renderer, parentWorld * scaledAbout(std::max(1 - e, 0.01f), {2.0f / 3, 0.5f}),
                             parentOpacity);
    }
}

} // namespace stage
