#pragma once
#include <functional>

#include "stage/base/Types.h"
#include "stage/scene/Action.h"

namespace stage {

/// Calls a function.
class CallFunc : public ActionInstant {
public:
    static RefPtr<CallFunc> create(std::function<void()> fn);
    void update(float t) override;

private:
    explicit CallFunc(std::function<void()> fn) : fn_(std::move(fn)) {}
    std::function<void()> fn_;
};

/// Removes the target from its parent (with clean-up by default, which also ends this action).
class RemoveSelf : public ActionInstant {
public:
    static RefPtr<RemoveSelf> create(bool cleanup = true);
    void update(float t) override;

private:
    explicit RemoveSelf(bool cleanup) : cleanup_(cleanup) {}
    bool cleanup_;
};

/// Sets the target's horizontal mirroring.
class FlipX : public ActionInstant {
public:
    static RefPtr<FlipX> create(bool flipped);
    void update(float t) override;

private:
    explicit FlipX(bool flipped) : flipped_(flipped) {}
    bool flipped_;
};

/// Puts the target at a position.
class Place : public ActionInstant {
public:
    static RefPtr<Place> create(Vec2 position);
    void update(float t) override;

private:
    explicit Place(Vec2 position) : position_(position) {}
    Vec2 position_;
};

} // namespace stage
