#pragma once
#include <vector>

#include "stage/actions/Animation.h"
#include "stage/base/Types.h"
#include "stage/scene/Action.h"

namespace stage {

class Sprite;

/// Moves the node by `delta` over the duration. Moves made by other actions at the same time add up.
class MoveBy : public ActionInterval {
public:
    static RefPtr<MoveBy> create(float duration, Vec2 delta);
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    MoveBy(float duration, Vec2 delta) : ActionInterval(duration), delta_(delta) {}
    Vec2 delta_;
    Vec2 start_, previous_;
};

/// Moves the node to `position` over the duration, ending exactly there.
class MoveTo : public ActionInterval {
public:
    static RefPtr<MoveTo> create(float duration, Vec2 position);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    /// Ends at `position` instead, going on from where the node is now in the time that is left
    /// (a move not yet started starts from wherever the node then is; one that has ended does not
    /// move the node again).
    void redirect(Vec2 position);

private:
    MoveTo(float duration, Vec2 position) : ActionInterval(duration), end_(position) {}
    Vec2 end_, start_;
};

/// Jumps `jumps` times along parabolas of `height` while moving by `delta`.
class JumpBy : public ActionInterval {
public:
    static RefPtr<JumpBy> create(float duration, Vec2 delta, float height, int jumps);
    void startWithTarget(Node* target) override;
    void update(float t) override;

private:
    JumpBy(float duration, Vec2 delta, float height, int jumps)
        : ActionInterval(duration), delta_(delta), height_(height), jumps_(jumps) {}
    Vec2 delta_;
    float height_;
    int jumps_;
    Vec2 start_, previous_;
};

/// Turns the node to `degrees` (clockwise) the short way round.
class RotateTo : public ActionInterval {
public:
    static RefPtr<RotateTo> create(float duration, float degrees);
    void startWithTarget(Node* target) override;
    void update(float t) override;

private:
    RotateTo(float duration, float degrees) : ActionInterval(duration), end_(degrees) {}
    float end_;
    float start_ = 0, diff_ = 0;
};

/// Turns the node by `degrees` (clockwise when positive).
class RotateBy : public ActionInterval {
public:
    static RefPtr<RotateBy> create(float duration, float degrees);
    void startWithTarget(Node* target) override;
    void update(float t) override;

private:
    RotateBy(float duration, float degrees) : ActionInterval(duration), delta_(degrees) {}
    float delta_;
    float start_ = 0;
};

/// Scales the node to the given factors.
class ScaleTo : public ActionInterval {
public:
    static RefPtr<ScaleTo> create(float duration, float scale) { return create(duration, scale, scale); }
    static RefPtr<ScaleTo> create(float duration, float sx, float sy);
    void startWithTarget(Node* target) override;
    void update(float t) override;

private:
    ScaleTo(float duration, float sx, float sy) : ActionInterval(duration), endX_(sx), endY_(sy) {}
    float endX_, endY_;
    float startX_ = 1, startY_ = 1;
};

/// Fades the node's own opacity to `opacity`.
class FadeTo : public ActionInterval {
public:
    static RefPtr<FadeTo> create(float duration, std::uint8_t opacity);
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    FadeTo(float duration, std::uint8_t opacity) : ActionInterval(duration), end_(opacity) {}
    std::uint8_t end_;
    std::uint8_t start_ = 255;
};

/// Fades to fully transparent.
class FadeOut : public FadeTo {
public:
    static RefPtr<FadeOut> create(float duration);

private:
    explicit FadeOut(float duration) : FadeTo(duration, 0) {}
};

/// Blinks `times` times (hidden for the first half of each blink). The node's visibility from
/// before the blink comes back at the end and when the blink is stopped early.
class Blink : public ActionInterval {
public:
    static RefPtr<Blink> create(float duration, int times);
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;

private:
    Blink(float duration, int times) : ActionInterval(duration), times_(times) {}
    int times_;
    bool originalVisible_ = true;
};

/// Shows the frames of an Animation on a Sprite target. The last frame stays when it ends; nothing
/// is restored when it is stopped.
class Animate : public ActionInterval {
public:
    static RefPtr<Animate> create(RefPtr<Animation> animation);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    Animation* getAnimation() const { return animation_.get(); }

private:
    explicit Animate(RefPtr<Animation> animation);
    RefPtr<Animation> animation_;
    Sprite* sprite_ = nullptr;
    int shownIndex_ = -1;
};

/// Moves a PercentageTarget's percentage from `from` to `to`.
class ProgressFromTo : public ActionInterval {
public:
    static RefPtr<ProgressFromTo> create(float duration, float from, float to);
    void startWithTarget(Node* target) override;
    void update(float t) override;

private:
    ProgressFromTo(float duration, float from, float to) : ActionInterval(duration), from_(from), to_(to) {}
    float from_, to_;
};

/// Waits.
class DelayTime : public ActionInterval {
public:
    static RefPtr<DelayTime> create(float duration);

private:
    explicit DelayTime(float duration) : ActionInterval(duration) {}
};

/// Runs actions one after another. Each starts when the one before ends, in the same frame, with
/// the time that was left over; instant actions in a row all run in that frame, in order.
class Sequence : public ActionInterval {
public:
    /// Sequence::create(a, b, c) with any RefPtrs to finite actions.
    template <class... A> static RefPtr<Sequence> create(const A&... actions) {
        return createWithActions({RefPtr<FiniteTimeAction>(actions)...});
    }
    static RefPtr<Sequence> createWithActions(std::vector<RefPtr<FiniteTimeAction>> actions);
    void startWithTarget(Node* target) override;
    void stop() override;
    double advance(double dt) override;
    void update(float t) override;

private:
    explicit Sequence(std::vector<RefPtr<FiniteTimeAction>> actions);
    std::vector<RefPtr<FiniteTimeAction>> actions_;
    std::size_t current_ = 0;
    bool currentStarted_ = false;
};

/// Runs actions side by side; ends when the longest has ended.
class Spawn : public ActionInterval {
public:
    template <class... A> static RefPtr<Spawn> create(const A&... actions) {
        return createWithActions({RefPtr<FiniteTimeAction>(actions)...});
    }
    static RefPtr<Spawn> createWithActions(std::vector<RefPtr<FiniteTimeAction>> actions);
    void startWithTarget(Node* target) override;
    void stop() override;
    double advance(double dt) override;
    void update(float t) override;

private:
    explicit Spawn(std::vector<RefPtr<FiniteTimeAction>> actions);
    std::vector<RefPtr<FiniteTimeAction>> actions_;
    std::vector<char> finished_;
};

/// Runs an action `times` times in a row, carrying left-over time into the next run.
class Repeat : public ActionInterval {
public:
    static RefPtr<Repeat> create(RefPtr<FiniteTimeAction> action, unsigned times);
    void startWithTarget(Node* target) override;
    void stop() override;
    double advance(double dt) override;
    void update(float t) override;

private:
    Repeat(RefPtr<FiniteTimeAction> action, unsigned times);
    RefPtr<FiniteTimeAction> inner_;
    unsigned times_;
    unsigned count_ = 0;
};

/// Runs an action again and again until stopped.
class RepeatForever : public Action {
public:
    static RefPtr<RepeatForever> create(RefPtr<FiniteTimeAction> action);
    void startWithTarget(Node* target) override;
    void stop() override;
    bool isDone() const override { return false; }
    void step(float dt) override;

private:
    explicit RepeatForever(RefPtr<FiniteTimeAction> action) : inner_(std::move(action)) {}
    RefPtr<FiniteTimeAction> inner_;
};

} // namespace stage
