/*
 * Runs the frame loop and holds what is on the stage: the running scene, an optional overlay node,
 * and the scheduler, action manager and event dispatcher that nodes reach through it. While a
 * scene is running, a change is only stored as pending; the loop carries it out after the updates
 * and before drawing, so a call-back can ask for one without losing the scene it runs in. A
 * transition is itself the running scene while it lasts, then asks to be replaced by its incoming
 * scene. Objects that leave during a frame wait in a pool until drawing is over.
 */
#include "stage/scene/Director.h"

#include "stage/base/Log.h"
#include "stage/events/NotificationCenter.h"
#include "stage/render/Renderer.h"
#include "stage/render/SpriteFrameCache.h"
#include "stage/render/TextureCache.h"
#include "stage/render/View.h"
#include "stage/scene/ActionManager.h"
#include "stage/scene/EventDispatcher.h"
#include "stage/scene/Scene.h"
#include "stage/scene/Scheduler.h"
#include "stage/scene/TransitionScene.h"

namespace stage {

namespace {
constexpr Size kDesignSize{768, 1024};
}

Director* Director::getInstance() {
    // Never destroyed: nodes released during exit still reach the services through it.
    static Director* instance = new Director();
    return instance;
}

Director::Director()
    : scheduler_(std::make_unique<Scheduler>()), actions_(std::make_unique<ActionManager>()),
      events_(std::make_unique<EventDispatcher>()) {}

// During a transition this answers with the incoming scene, not with the transition that is
// formally running. Null when nothing runs.
Scene* Director::getStageScene() const {
    if (TransitionScene* transition = getTransition()) {
        return transition->getInScene();
    }
    return running_.get();
}

TransitionScene* Director::getTransition() const {
    return dynamic_cast<TransitionScene*>(running_.get());
}

void Director::runWithScene(const RefPtr<Scene>& scene) {
    if (!scene) {
        Log::write("Director::runWithScene: no scene given (ignored)");
        return;
    }
    if (running_) {
        Log::write("Director::runWithScene: a scene is already running; replacing it");
        replaceScene(scene);
        return;
    }
    next_ = scene;
    applyPendingScene();
}

void Director::replaceScene(const RefPtr<Scene>& scene) {
    if (!scene) {
        Log::write("Director::replaceScene: no scene given (ignored)");
        return;
    }
    // A second request before the change is applied overwrites the first, so the last one wins.
    next_ = scene;
    if (!running_) {
        applyPendingScene();
    }
}

void Director::exitScene(const RefPtr<Scene>& scene) {
    scene->onExitTransitionDidStart();
    scene->onExit();
    scene->cleanup();
    releaseLater(scene);
    sceneLeft_ = true;
}

void Director::applyPendingScene() {
    if (!next_) {
        return;
    }
    // Taken out of next_ before any call-back runs: a replaceScene made from an onEnter or onExit
    // below then stays pending for the next pass instead of being lost.
    RefPtr<Scene> next = std::move(next_);
    next_ = nullptr;
    RefPtr<Scene> old = running_;
    auto* oldTransition = dynamic_cast<TransitionScene*>(old.get());
    auto* nextTransition = dynamic_cast<TransitionScene*>(next.get());

    if (oldTransition && oldTransition->isFinished() && next.get() == oldTransition->getInScene()) {
        // The transition hands over: its incoming scene has been on the stage all along.
        running_ = next;
        oldTransition->onExit();
        oldTransition->cleanup();
        releaseLater(old);
        sceneLeft_ = true;
        // The incoming scene had its onEnter when the transition began, so only this second half
        // is still due.
        next->onEnterTransitionDidFinish();
        return;
    }
    // Example: A is fading to B when C is asked for. A leaves here if it has not already, B
    // becomes the old scene, and C then replaces B below, with or without a transition of its own.
    if (oldTransition) {
        // Interrupted: the outgoing scene leaves now and the incoming one is the scene to replace.
        oldTransition->finishNow();
        RefPtr<Scene> in = oldTransition->getInScene();
        oldTransition->onExit();
        oldTransition->cleanup();
        releaseLater(old);
        sceneLeft_ = true;
        old = in;
        running_ = in;
    }
    if (nextTransition) {
        // The old scene stays on the stage until the transition ends.
        nextTransition->setOutScene(old);
        running_ = next;
        next->onEnter();
        return;
    }
    // Set before the exit calls, so getStageScene already answers with the new scene while the old
    // one leaves.
    running_ = next;
    if (old) {
        exitScene(old);
    }
    next->onEnter();
    next->onEnterTransitionDidFinish();
}

// The frame under way still runs to its end; later mainLoop calls return at once until reset.
void Director::end() {
    if (!ended_) {
        Log::write("Director: end");
    }
    ended_ = true;
}

void Director::performInMainThread(std::function<void()> fn) {
    const std::lock_guard lock(queueMutex_);
    queue_.push_back(std::move(fn));
}

void Director::runQueue() {
    std::vector<std::function<void()>> batch;
    {
        const std::lock_guard lock(queueMutex_);
        if (queue_.empty()) {
            return;
        }
        // Swapped out so that the functions run without the lock. One of them may queue another,
        // which then waits for the next frame.
        batch.swap(queue_);
    }
    for (auto& fn : batch) {
        if (fn) {
            fn();
        }
    }
}

void Director::setView(std::unique_ptr<View> view) {
    view_ = std::move(view);
    // A new view is where scenes are made from, not a change under them.
    if (view_) {
        viewGeneration_ = view_->getLayoutGeneration();
        toldVisible_ = view_->getVisibleRect();
        toldSafe_ = view_->getSafeRect();
    }
}

Rect Director::getVisibleRect() const {
    return view_ ? view_->getVisibleRect() : Rect(0, 0, kDesignSize.width, kDesignSize.height);
}

Rect Director::getSafeRect() const {
    return view_ ? view_->getSafeRect() : getVisibleRect();
}

void Director::noticeViewChange() {
    if (!view_ || view_->getLayoutGeneration() == viewGeneration_) {
        return;
    }
    // The generation is a cheap first test and the rectangles decide: a new layout that leaves
    // both as they were is recorded but not announced.
    viewGeneration_ = view_->getLayoutGeneration();
    const Rect visible = view_->getVisibleRect();
    const Rect safe = view_->getSafeRect();
    if (visible == toldVisible_ && safe == toldSafe_) {
        return;
    }
    toldVisible_ = visible;
    toldSafe_ = safe;
    NotificationCenter::getInstance()->postNotification(kVisibleAreaChanged);
}

Size Director::getWinSize() const {
    return view_ ? view_->getDesignResolutionSize() : kDesignSize;
}

Size Director::getVisibleSize() const {
    return view_ ? view_->getVisibleSize() : kDesignSize;
}

Vec2 Director::getVisibleOrigin() const {
    return view_ ? view_->getVisibleOrigin() : Vec2{};
}

// The overlay belongs to no scene, so it gets its enter and exit calls here and outlasts scene
// changes. Null takes it away.
void Director::setOverlayNode(const RefPtr<Node>& node) {
    if (overlay_) {
        overlay_->onExit();
    }
    overlay_ = node;
    if (overlay_) {
        overlay_->onEnter();
    }
}

void Director::drawScene() {
    if (!renderer_) {
        return;
    }
    renderer_->beginFrame({0, 0, 0, 255});
    if (running_) {
        running_->visit(*renderer_, AffineTransform::identity(), 255);
    }
    if (overlay_) {
        overlay_->visit(*renderer_, AffineTransform::identity(), 255);
    }
    renderer_->endFrame();
}

void Director::mainLoop(float dt) {
    if (ended_ || !animating_) {
        return;
    }
    inFrame_ = true;
    // Counted before the updates, so one frame's update and drawing see the same number;
    // TransitionScene relies on that to know whether the outgoing scene left in this very frame.
    ++frames_;
    runQueue();
    noticeViewChange();
    events_->dispatchQueued();
    scheduler_->update(dt);
    actions_->update(dt);
    applyPendingScene();
    drawScene();
    inFrame_ = false;
    {
        // Swapped out first: a destructor that removes further nodes must not grow the list being
        // emptied (outside the frame they are released at once).
        std::vector<RefPtr<Ref>> released;
        released.swap(releasePool_);
    }
    // Must follow the emptying of the pool: until then the scenes that left may still hold their
    // pictures, and a sweep would find them in use.
    if (sceneLeft_) {
        sceneLeft_ = false;
        releaseUnusedPictures();
    }
}

void Director::releaseUnusedPictures() {
    // Sheets first: their frames are what holds most textures.
    SpriteFrameCache::getInstance().removeUnusedSpriteFrames();
    TextureCache::getInstance().removeUnusedTextures();
}

// Outside a frame nothing is pooled: the reference is dropped on return, and the object dies then
// if nobody else holds it.
void Director::releaseLater(RefPtr<Ref> object) {
    if (inFrame_) {
        releasePool_.push_back(std::move(object));
    }
}

// The scene and the overlay leave first, while the services still have their entries, because
// Node::cleanup calls the scheduler, action manager and dispatcher. The frame flags go back to
// their starting values at the end, so the loop can run again after end().
void Director::reset() {
    next_ = nullptr;
    if (running_) {
        RefPtr<Scene> old = std::move(running_);
        running_ = nullptr;
        if (auto* transition = dynamic_cast<TransitionScene*>(old.get())) {
            transition->finishNow();
            RefPtr<Scene> in = transition->getInScene();
            transition->onExit();
            transition->cleanup();
            if (in) {
                exitScene(in);
            }
        } else {
            exitScene(old);
        }
    }
    setOverlayNode(nullptr);
    releasePool_.clear();
    {
        const std::lock_guard lock(queueMutex_);
        queue_.clear();
    }
    actions_->clear();
    scheduler_->clear();
    events_->clear();
    NotificationCenter::getInstance()->clear();
    view_.reset();
    renderer_ = nullptr;
    frames_ = 0;
    interval_ = 1.0 / 60;
    animating_ = true;
    ended_ = false;
    inFrame_ = false;
    sceneLeft_ = false;
    accelerometer_ = false;
}

} // namespace stage
