#pragma once
#include "stage/scene/Scene.h"

namespace stage {

/// A scene that plays between the scene that leaves and the one that comes. The incoming scene
/// enters when the transition starts (its actions run meanwhile); the outgoing one leaves when it
/// ends. Touches are not dispatched while a transition plays.
class TransitionScene : public Scene {
public:
    /// Short name for the state dump ("fade", "shrinkgrow").
    virtual const char* transitionName() const = 0;
    Scene* getInScene() const { return in_.get(); }
    Scene* getOutScene() const { return out_.get(); }
    float getDuration() const { return duration_; }
    /// 0..1 of the way through.
    float getProgress() const;

    void onEnter() override;
    void onExit() override;
    void update(float dt) override;
    void cleanup() override;
    const char* typeName() const override { return "TransitionScene"; }

    /// Ends the transition now: the outgoing scene leaves (the director does this when another
    /// replacement interrupts it).
    void finishNow();
    bool isFinished() const { return finished_; }

protected:
    TransitionScene() = default;
    /// Sets length and incoming scene; false without a scene.
    bool initWithDuration(float duration, RefPtr<Scene> scene);

private:
    friend class Director;
    void setOutScene(RefPtr<Scene> scene) { out_ = std::move(scene); }

    RefPtr<Scene> in_, out_;
    float duration_ = 0;
    double elapsed_ = 0;
    bool finished_ = false;
    bool outLeft_ = false;
};

} // namespace stage
