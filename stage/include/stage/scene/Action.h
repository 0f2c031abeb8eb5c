#pragma once
#include <cstdint>

#include "stage/base/Ref.h"

namespace stage {

class Node;

/// Something that changes a node over frames. The action manager steps running actions; an action
/// knows its target only between startWithTarget() and stop().
class Action : public Ref {
public:
    static constexpr int kInvalidTag = -1;

    /// Binds the action to `target` and resets its progress.
    virtual void startWithTarget(Node* target);
    /// Unbinds the action; containers stop their running parts. Safe to call twice.
    virtual void stop();
    /// True once the action has reached its end.
    virtual bool isDone() const = 0;
    /// Advances by `dt` seconds of frame time.
    virtual void step(float dt) = 0;
    /// Shows the state at `t` in 0..1 of the action's length.
    virtual void update(float t);

    /// The node the action runs on, null when it is not running.
    Node* getTarget() const { return target_; }
    int getTag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

protected:
    Node* target_ = nullptr;

private:
    friend class ActionManager;
    int tag_ = kInvalidTag;
    /// The manager's tick in which the action was added while it was stepping (it first steps a
    /// tick later, so an action started by another action's call-back does not get a head start).
    std::uint64_t addedTick_ = 0;
};

/// An action with a known length. Time is kept in double and any time left over when the action
/// ends is handed back, so containers can carry it on to what follows without drift.
class FiniteTimeAction : public Action {
public:
    /// Length in seconds (0 for instant actions).
    float getDuration() const { return static_cast<float>(duration_); }
    void startWithTarget(Node* target) override;
    bool isDone() const override { return done_; }
    void step(float dt) override;
    /// Advances by `dt`; returns the unused rest of `dt` (>= 0) when the action ended in this call,
    /// or a negative number while it goes on.
    virtual double advance(double dt) = 0;

    /// Tolerance for "the end has been reached": far below a frame, above float summing error.
    static constexpr double kEpsilon = 1e-6;

protected:
    explicit FiniteTimeAction(double duration) : duration_(duration < 0 ? 0 : duration) {}
    double duration_ = 0;
    bool done_ = false;
};

/// An action spread over its duration; subclasses implement update(t).
class ActionInterval : public FiniteTimeAction {
public:
    void startWithTarget(Node* target) override;
    double advance(double dt) override;
    /// Seconds advanced since the start.
    double getElapsed() const { return elapsed_; }

protected:
    explicit ActionInterval(double duration) : FiniteTimeAction(duration) {}
    double elapsed_ = 0;
};

/// An action that happens at once and takes no time; subclasses implement update(t).
class ActionInstant : public FiniteTimeAction {
public:
    double advance(double dt) override;

protected:
    ActionInstant() : FiniteTimeAction(0) {}
};

} // namespace stage
