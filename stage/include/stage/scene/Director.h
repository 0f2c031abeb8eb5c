#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "stage/base/Ref.h"
#include "stage/base/Types.h"

namespace stage {

class ActionManager;
class EventDispatcher;
class Node;
class Renderer;
class Scene;
class Scheduler;
class TransitionScene;
class View;

/// Runs the stage: the running scene, the frame loop and the engine services of the main thread.
/// One frame (mainLoop) runs, in order: the main-thread queue, queued input, the scheduler, the
/// actions, a pending scene replacement, drawing, and the release of what the frame let go.
class Director {
public:
    /// The one director.
    static Director* getInstance();

    /// Starts the first scene (it enters at once).
    void runWithScene(const RefPtr<Scene>& scene);
    /// Replaces the running scene at the end of this frame's actions (step 5); the last request of
    /// a frame wins. A TransitionScene plays between the two.
    void replaceScene(const RefPtr<Scene>& scene);
    /// The scene on the stage (a TransitionScene while one plays).
    Scene* getRunningScene() const { return running_.get(); }
    /// The scene the game is in: the incoming scene during a transition, else the running one.
    Scene* getStageScene() const;
    /// The transition playing, or null.
    TransitionScene* getTransition() const;
    bool isInTransition() const { return getTransition() != nullptr; }
    /// True when a replacement waits for the frame boundary.
    bool hasPendingScene() const { return static_cast<bool>(next_); }
    /// A transition plays or a replacement waits: the scene changes once, however often it is asked.
    bool isChangingScene() const { return isInTransition() || hasPendingScene(); }

    /// Ends the application: no frame runs any more and the program quits.
    void end();
    bool isEnded() const { return ended_; }

    /// Stops the frame loop (background): nothing of a frame runs until startAnimation().
    void stopAnimation() { animating_ = false; }
    void startAnimation() { animating_ = true; }
    bool isAnimationRunning() const { return animating_; }
    void setAnimationInterval(double seconds) { interval_ = seconds; }
    double getAnimationInterval() const { return interval_; }

    /// Whether the game wants accelerometer readings; back ends open the sensor while it is on.
    void setAccelerometerEnabled(bool enabled) { accelerometer_ = enabled; }
    bool isAccelerometerEnabled() const { return accelerometer_; }

    /// Runs `fn` on the main thread at the start of the next frame. Callable from any thread.
    void performInMainThread(std::function<void()> fn);

    /// Installs the view (the window or screen); the director owns it.
    void setView(std::unique_ptr<View> view);
    /// The view, null before one is set.
    View* getView() const { return view_.get(); }
    /// The design canvas (768 × 1024 unless the view says otherwise).
    Size getWinSize() const;
    Size getVisibleSize() const;
    Vec2 getVisibleOrigin() const;
    /// The visible part of the canvas, in design points (the whole canvas without a view).
    Rect getVisibleRect() const;
    /// The visible rectangle less the screen's unsafe edges (see View::getSafeRect).
    Rect getSafeRect() const;

    /// Posted (without object) at the start of the first frame after the visible or the safe
    /// rectangle changed: a turn of the phone, a browser toolbar that came or went, a resized
    /// window. Whoever laid out from them lays out again then; a scene made afterwards reads the new
    /// rectangles anyway. Several changes between two frames make one notification.
    static constexpr const char* kVisibleAreaChanged = "stage.visibleareachanged";

    /// Where frames are drawn; null draws nothing. Not owned.
    void setRenderer(Renderer* renderer) { renderer_ = renderer; }
    Renderer* getRenderer() const { return renderer_; }
    /// Drawn over the running scene every frame (the ad kit's placeholder icons); may be null.
    void setOverlayNode(const RefPtr<Node>& node);
    Node* getOverlayNode() const { return overlay_.get(); }
    /// Draws the current state into the renderer (step 6, also used for screenshots).
    void drawScene();

    /// Runs one frame of `dt` seconds. At the end of a frame in which a scene left (a replacement
    /// without a transition, or the end of a transition), once it is released, the sprite sheets and
    /// textures no node uses any more go from the engine's caches; they are read again when asked for.
    void mainLoop(float dt);
    /// Frames run so far (frames while stopped do not count).
    std::uint64_t getTotalFrames() const { return frames_; }
    /// True while mainLoop runs.
    bool isInFrame() const { return inFrame_; }
    /// Keeps `object` alive until the end of the current frame (released at once outside a frame).
    void releaseLater(RefPtr<Ref> object);
    /// A scene left outside a change of scenes (a transition's outgoing scene, half way): the
    /// pictures nothing uses any more go at the end of this frame.
    void noteSceneLeft() { sceneLeft_ = true; }

    Scheduler* getScheduler() const { return scheduler_.get(); }
    ActionManager* getActionManager() const { return actions_.get(); }
    EventDispatcher* getEventDispatcher() const { return events_.get(); }

    /// Tears everything down for a fresh start (tests): scenes leave, services are emptied,
    /// notifications are cleared, counters restart, the loop runs again.
    void reset();

private:
    Director();
    void runQueue();
    void applyPendingScene();
    void exitScene(const RefPtr<Scene>& scene);
    void releaseUnusedPictures();
    /// Posts kVisibleAreaChanged when the view has changed since the last frame.
    void noticeViewChange();

    std::unique_ptr<Scheduler> scheduler_;
    std::unique_ptr<ActionManager> actions_;
    std::unique_ptr<EventDispatcher> events_;
    std::unique_ptr<View> view_;
    RefPtr<Scene> running_;
    RefPtr<Scene> next_;
    RefPtr<Node> overlay_;
    Renderer* renderer_ = nullptr;
    std::vector<RefPtr<Ref>> releasePool_;
    std::mutex queueMutex_;
    std::vector<std::function<void()>> queue_;
    std::uint64_t frames_ = 0;
    double interval_ = 1.0 / 60;
    bool animating_ = true;
    bool ended_ = false;
    bool inFrame_ = false;
    bool sceneLeft_ = false; // a scene left during this frame: its pictures may be free to go
    bool accelerometer_ = false;
    // The view's layout generation that the scenes were last told of, and the rectangles then
    // (a change that ends where it began is no change).
    unsigned viewGeneration_ = 0;
    Rect toldVisible_;
    Rect toldSafe_;
};

} // namespace stage
