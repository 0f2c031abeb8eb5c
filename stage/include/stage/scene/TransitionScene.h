#pragma once
#include <cstdint>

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
    /// Whether the outgoing scene still shows at the current progress. Once it does not, it
    /// leaves at once rather than at the end, and its pictures go at the end of that frame, before
    /// the incoming scene's are first drawn: the two scenes' pictures are not all held together.
    virtual bool showsOutScene() const { return true; }
    /// True in the frame in which the outgoing scene left early: nothing of the incoming scene is
    /// drawn in it, since the outgoing one's pictures are held until its end.
    bool outSceneLeavingNow() const;

private:
    friend class Director;
    void setOutScene(RefPtr<Scene> scene) { out_ = std::move(scene); }
    void leaveOutScene();

    RefPtr<Scene> in_, out_;
    float duration_ = 0;
    double elapsed_ = 0;
    bool finished_ = false;
    bool outLeft_ = false;
    std::uint64_t outLeftInFrame_ = ~std::uint64_t{0};
};

} // namespace stage
