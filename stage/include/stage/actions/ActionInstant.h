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

/// Calls a function with the target node.
class CallFuncN : public ActionInstant {
public:
    static RefPtr<CallFuncN> create(std::function<void(Node*)> fn);
    void update(float t) override;

private:
    explicit CallFuncN(std::function<void(Node*)> fn) : fn_(std::move(fn)) {}
    std::function<void(Node*)> fn_;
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

/// Makes the target visible.
class Show : public ActionInstant {
public:
    static RefPtr<Show> create();
    void update(float t) override;

private:
    Show() = default;
};

/// Hides the target.
class Hide : public ActionInstant {
public:
    static RefPtr<Hide> create();
    void update(float t) override;

private:
    Hide() = default;
};

/// Flips visibility.
class ToggleVisibility : public ActionInstant {
public:
    static RefPtr<ToggleVisibility> create();
    void update(float t) override;

private:
    ToggleVisibility() = default;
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
