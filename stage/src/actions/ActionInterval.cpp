/*
 * Turns a progress value t into changes on a node, and chains such actions together. The simple
 * actions note the node's state in startWithTarget and compute the new state from t in update, so
 * they need a start before the first step. Sequence, Spawn and Repeat replace advance instead and
 * hand real time to their children: a negative result means still running, otherwise it is the
 * time left over, which goes to whatever runs next. Their update exists for callers that supply t,
 * and converts it back into time. A stop clears target_, so a null target_ after calling a child
 * means that a call-back ended the action.
 */
#include "stage/actions/ActionInterval.h"

#include <algorithm>
#include <cmath>

#include "stage/actions/PercentageTarget.h"
#include "stage/base/Log.h"
#include "stage/scene/Node.h"
#include "stage/scene/Sprite.h"

namespace stage {

namespace {
float lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

// Rounds to the nearest step and clamps before narrowing, because t may pass 1 when eased: from
// 200 to 255 at t = 1.2 gives 266, which is held at 255 where a bare cast would wrap to 10.
std::uint8_t lerpByte(std::uint8_t a, std::uint8_t b, float t) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(lerp(a, b, t)), 0L, 255L));
}
} // namespace

// --- MoveBy / MoveTo / JumpBy ---

RefPtr<MoveBy> MoveBy::create(float duration, Vec2 delta) {
    return RefPtr<MoveBy>(new MoveBy(duration, delta));
}

void MoveBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    start_ = previous_ = target->getPosition();
}

void MoveBy::update(float t) {
    if (!target_) {
        return;
    }
    // Whatever else moved the node since the last step moves the path too.
    const Vec2 current = target_->getPosition();
    // Shifts the start by what others added since the last step, so that several relative moves on
    // one node add up. With a delta of 100, the node stands at 50 at t = 0.5; if something pushes
    // it to 60, the start moves from 0 to 10 and t = 0.6 gives 70.
    start_ = start_ + (current - previous_);
    previous_ = start_ + delta_ * t;
    target_->setPosition(previous_);
}

RefPtr<MoveTo> MoveTo::create(float duration, Vec2 position) {
    return RefPtr<MoveTo>(new MoveTo(duration, position));
}

void MoveTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // Read when the action starts, not when it is created, so inside a Sequence the move begins
    // where the previous action left the node.
    start_ = target->getPosition();
}

void MoveTo::update(float t) {
    if (!target_) {
        return;
    }
    // The end is assigned directly because a + (b - a) * 1 can miss b by a rounding error.
    target_->setPosition(t >= 1.0f ? end_ : Vec2{lerp(start_.x, end_.x, t), lerp(start_.y, end_.y, t)});
}

// Changes the destination in mid-move without a jump and without changing the duration. When the
// action is not running, only the end changes, since the next start reads the node's position
// anyway.
void MoveTo::redirect(Vec2 position) {
    if (target_ && !done_ && duration_ > 0) {
        const double t = std::min(1.0, elapsed_ / duration_);
        const Vec2 now = target_->getPosition();
        // The straight path that passes through the node's place at this moment and ends at
        // `position`; in the last instant of the move it is the end itself.
        if (1.0 - t < 1e-3) {
            start_ = position;
        } else {
            // Solves now = start + (position - start) * t for start. At t = 0.25 with the node at
            // 25 and a new end of 200, k is 1/3 and start becomes -33.3; a quarter of the way from
            // there to 200 is 25 again. As t nears 1 the divisor nears zero, hence the branch
            // above.
            const float k = static_cast<float>(t / (1.0 - t));
            start_ = now + (now - position) * k;
        }
    }
    end_ = position;
}

RefPtr<JumpBy> JumpBy::create(float duration, Vec2 delta, float height, int jumps) {
    return RefPtr<JumpBy>(new JumpBy(duration, delta, height, std::max(jumps, 1)));
}

void JumpBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    start_ = previous_ = target->getPosition();
}

void JumpBy::update(float t) {
    if (!target_) {
        return;
    }
    // The fraction of the current jump. At t = 1 it is 0 for a whole number of jumps, so the node
    // lands exactly on start plus delta.
    const float phase = std::fmod(t * static_cast<float>(jumps_), 1.0f);
    // A parabola that is 0 at both ends of a jump and height_ in its middle: with 2 jumps, t =
    // 0.25 gives phase 0.5 and a lift of 4 * 0.5 * 0.5 = 1 times the height.
    const float lift = height_ * 4.0f * phase * (1.0f - phase);
    const Vec2 current = target_->getPosition();
    start_ = start_ + (current - previous_);
    previous_ = start_ + Vec2{delta_.x * t, delta_.y * t + lift};
    target_->setPosition(previous_);
}

// --- Rotation, scale, colour ---

RefPtr<RotateTo> RotateTo::create(float duration, float degrees) {
    return RefPtr<RotateTo>(new RotateTo(duration, degrees));
}

void RotateTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    start_ = std::fmod(target->getRotation(), 360.0f);
    diff_ = end_ - start_;
    // Takes the shorter way round: from 350 to 10 the difference of -340 becomes +20, so the node
    // turns through 370 before the last step sets 10.
    if (diff_ > 180) {
        diff_ -= 360;
    }
    if (diff_ < -180) {
        diff_ += 360;
    }
}

void RotateTo::update(float t) {
    if (target_) {
        // Ends on the angle asked for, not on an equivalent one a turn away.
        target_->setRotation(t >= 1.0f ? end_ : start_ + diff_ * t);
    }
}

RefPtr<RotateBy> RotateBy::create(float duration, float degrees) {
    return RefPtr<RotateBy>(new RotateBy(duration, degrees));
}

void RotateBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    start_ = target->getRotation();
}

void RotateBy::update(float t) {
    if (target_) {
        // Computed from the starting angle, so unlike MoveBy it overwrites any rotation set by
        // others while it runs.
        target_->setRotation(start_ + delta_ * t);
    }
}

RefPtr<ScaleTo> ScaleTo::create(float duration, float sx, float sy) {
    return RefPtr<ScaleTo>(new ScaleTo(duration, sx, sy));
}

void ScaleTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    startX_ = target->getScaleX();
    startY_ = target->getScaleY();
}

void ScaleTo::update(float t) {
    if (!target_) {
        return;
    }
    if (t >= 1.0f) {
        target_->setScale(endX_, endY_);
    } else {
        target_->setScale(lerp(startX_, endX_, t), lerp(startY_, endY_, t));
    }
}

RefPtr<FadeTo> FadeTo::create(float duration, std::uint8_t opacity) {
    return RefPtr<FadeTo>(new FadeTo(duration, opacity));
}

void FadeTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    start_ = target->getOpacity();
}

void FadeTo::update(float t) {
    if (target_) {
        target_->setOpacity(lerpByte(start_, end_, t));
    }
}

RefPtr<FadeOut> FadeOut::create(float duration) {
    return RefPtr<FadeOut>(new FadeOut(duration));
}

// --- Blink ---

RefPtr<Blink> Blink::create(float duration, int times) {
    return RefPtr<Blink>(new Blink(duration, std::max(times, 1)));
}

void Blink::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    originalVisible_ = target->isVisible();
}

// Hidden in the first half of a slice and visible in the second: with 2 blinks a slice is 0.5, so
// t = 0.2 hides the node and t = 0.3 shows it. The end of the action is left to stop, which
// restores the original visibility.
void Blink::update(float t) {
    if (!target_ || t >= 1.0f) {
        return;
    }
    const float slice = 1.0f / static_cast<float>(times_);
    target_->setVisible(std::fmod(t, slice) > slice / 2);
}

void Blink::stop() {
    // Must come before the base stop, after which the target is no longer available.
    if (target_) {
        target_->setVisible(originalVisible_);
    }
    ActionInterval::stop();
}

// --- Animate ---

RefPtr<Animate> Animate::create(RefPtr<Animation> animation) {
    if (!animation) {
        Log::write("Animate: no animation given");
        animation = Animation::create();
    }
    return RefPtr<Animate>(new Animate(std::move(animation)));
}

Animate::Animate(RefPtr<Animation> animation)
    : ActionInterval(animation->getDuration()), animation_(std::move(animation)) {}

void Animate::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // No frame has index -1, so the first update sets a picture even if a previous run ended on
    // the same one.
    shownIndex_ = -1;
    sprite_ = dynamic_cast<Sprite*>(target);
    if (!sprite_) {
        Log::write("Animate: %s is not a sprite; nothing is shown", target->className().c_str());
    }
}

void Animate::update(float t) {
    const auto& frames = animation_->getFrames();
    // sprite_ is not reset when the action stops, so it is used only while target_ is set.
    Sprite* sprite = target_ ? sprite_ : nullptr;
    if (!sprite || frames.empty()) {
        return;
    }
    const int count = static_cast<int>(frames.size());
    double position = 1.0;
    // The end is handled apart because the fraction of a whole number of loops is 0, which would
    // show the first frame instead of the last. With 4 frames and 2 loops, t = 0.625 gives 1.25
    // loops, position 0.25 and index 1.
    if (t < 1.0f) {
        const double loops = static_cast<double>(t) * std::max(animation_->getLoops(), 1);
        position = loops - std::floor(loops);
    }
    const int index = std::min(count - 1, static_cast<int>(position * count));
    if (index != shownIndex_) {
        shownIndex_ = index;
        sprite->setSpriteFrame(frames[static_cast<std::size_t>(index)]);
    }
}

// --- Progress ---

RefPtr<ProgressFromTo> ProgressFromTo::create(float duration, float from, float to) {
    return RefPtr<ProgressFromTo>(new ProgressFromTo(duration, from, to));
}

void ProgressFromTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    if (!dynamic_cast<PercentageTarget*>(target)) {
        Log::write("ProgressFromTo: %s shows no percentage", target->className().c_str());
    }
}

void ProgressFromTo::update(float t) {
    // The cast goes sideways from Node to an unrelated base of the same object, and yields null
    // both for a stopped action and for a node without a percentage.
    if (auto* bar = dynamic_cast<PercentageTarget*>(target_)) {
        bar->setPercentage(lerp(from_, to_, t));
    }
}

RefPtr<DelayTime> DelayTime::create(float duration) {
    return RefPtr<DelayTime>(new DelayTime(duration));
}

// --- Sequence ---

namespace {
double totalDuration(const std::vector<RefPtr<FiniteTimeAction>>& actions) {
    double sum = 0;
    for (const auto& a : actions) {
        sum += a->getDuration();
    }
    return sum;
}

double longestDuration(const std::vector<RefPtr<FiniteTimeAction>>& actions) {
    double longest = 0;
    for (const auto& a : actions) {
        longest = std::max<double>(longest, a->getDuration());
    }
    return longest;
}

// Runs before the constructors, whose duration sums dereference every entry.
std::vector<RefPtr<FiniteTimeAction>> withoutNulls(std::vector<RefPtr<FiniteTimeAction>> actions,
                                                   const char* who) {
    const auto removed = std::erase_if(actions, [](const RefPtr<FiniteTimeAction>& a) { return !a; });
    if (removed) {
        Log::write("%s: %zu missing actions left out", who, removed);
    }
    return actions;
}
} // namespace

RefPtr<Sequence> Sequence::createWithActions(std::vector<RefPtr<FiniteTimeAction>> actions) {
    return RefPtr<Sequence>(new Sequence(withoutNulls(std::move(actions), "Sequence")));
}

Sequence::Sequence(std::vector<RefPtr<FiniteTimeAction>> actions)
    : ActionInterval(totalDuration(actions)), actions_(std::move(actions)) {}

// Starts no child yet: advance starts each one when its turn comes, so that it reads the node as
// its predecessor left it.
void Sequence::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    current_ = 0;
    currentStarted_ = false;
}

void Sequence::stop() {
    if (currentStarted_ && current_ < actions_.size()) {
        actions_[current_]->stop();
    }
    currentStarted_ = false;
    ActionInterval::stop();
}

// Runs as many children as fit into dt. With lengths 0.5 and 1, a step of 0.7 ends the first and
// passes the remaining 0.2 to the second in the same frame, so no time is lost between them. An
// empty sequence ends at once and returns all of dt.
double Sequence::advance(double dt) {
    if (done_) {
        return 0;
    }
    elapsed_ += dt;
    double left = dt;
    while (current_ < actions_.size()) {
        FiniteTimeAction* action = actions_[current_].get();
        if (!currentStarted_) {
            action->startWithTarget(target_);
            currentStarted_ = true;
        }
        const double rest = action->advance(left);
        // A call-back may have stopped this sequence (stopAllActions, removal with clean-up).
        if (!target_ || rest < 0) {
            return -1;
        }
        action->stop();
        currentStarted_ = false;
        ++current_;
        left = rest;
    }
    done_ = true;
    return left;
}

void Sequence::update(float t) {
    // Reached when eased: run on to the matching point in time.
    const double delta = static_cast<double>(t) * duration_ - elapsed_;
    if (delta > 0 || t >= 1.0f) {
        advance(std::max(0.0, delta));
    }
}

// --- Spawn ---

RefPtr<Spawn> Spawn::createWithActions(std::vector<RefPtr<FiniteTimeAction>> actions) {
    return RefPtr<Spawn>(new Spawn(withoutNulls(std::move(actions), "Spawn")));
}

// finished_ takes its size from the member, since the parameter has been moved from by then;
// actions_ must therefore stay declared before finished_.
Spawn::Spawn(std::vector<RefPtr<FiniteTimeAction>> actions)
    : ActionInterval(longestDuration(actions)), actions_(std::move(actions)), finished_(actions_.size(), 0) {}

void Spawn::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    std::fill(finished_.begin(), finished_.end(), 0);
    for (const auto& action : actions_) {
        action->startWithTarget(target);
    }
}

void Spawn::stop() {
    for (std::size_t i = 0; i < actions_.size(); ++i) {
        // Finished children were already stopped in advance, and a second stop would repeat their
        // clean-up.
        if (!finished_[i]) {
            actions_[i]->stop();
        }
    }
    ActionInterval::stop();
}

double Spawn::advance(double dt) {
    if (done_) {
        return 0;
    }
    elapsed_ += dt;
    // Ends as the smallest remainder among the children that finish in this step, which is that of
    // the longest one: lengths 0.2 and 0.5 with a first step of 0.6 leave 0.4 and 0.1, so 0.1 is
    // returned.
    double surplus = dt;
    bool all = true;
    for (std::size_t i = 0; i < actions_.size(); ++i) {
        if (finished_[i]) {
            continue;
        }
        const double rest = actions_[i]->advance(dt);
        if (!target_) {
            return -1;
        }
        if (rest < 0) {
            all = false;
            continue;
        }
        actions_[i]->stop();
        finished_[i] = 1;
        surplus = std::min(surplus, rest);
    }
    if (!all) {
        return -1;
    }
    done_ = true;
    return surplus;
}

void Spawn::update(float t) {
    const double delta = static_cast<double>(t) * duration_ - elapsed_;
    if (delta > 0 || t >= 1.0f) {
        advance(std::max(0.0, delta));
    }
}

// --- Repeat ---

RefPtr<Repeat> Repeat::create(RefPtr<FiniteTimeAction> action, unsigned times) {
    if (!action) {
        Log::write("Repeat: no action given");
        action = DelayTime::create(0);
        times = 0;
    }
    return RefPtr<Repeat>(new Repeat(std::move(action), times));
}

Repeat::Repeat(RefPtr<FiniteTimeAction> action, unsigned times)
    : ActionInterval(static_cast<double>(action->getDuration()) * times), inner_(std::move(action)),
      times_(times) {}

void Repeat::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    count_ = 0;
    if (times_ > 0) {
        inner_->startWithTarget(target);
    }
}

void Repeat::stop() {
    // The inner action has no target when times_ is 0 or after its last round, and must not be
    // stopped again then.
    if (inner_->getTarget()) {
        inner_->stop();
    }
    ActionInterval::stop();
}

double Repeat::advance(double dt) {
    if (done_) {
        return 0;
    }
    if (times_ == 0) {
        done_ = true;
        return dt;
    }
    elapsed_ += dt;
    double left = dt;
    // Carries the remainder into the next round: an inner length of 0.5 and a step of 0.7 start
    // the second round 0.2 in. The count bounds the loop even when the inner action has no length.
    for (;;) {
        const double rest = inner_->advance(left);
        if (!target_ || rest < 0) {
            return -1;
        }
        // Stop and restart make the inner action read the node's state afresh, so a relative move
        // continues from where the last round ended.
        inner_->stop();
        if (++count_ >= times_) {
            done_ = true;
            return rest;
        }
        inner_->startWithTarget(target_);
        left = rest;
    }
}

void Repeat::update(float t) {
    const double delta = static_cast<double>(t) * duration_ - elapsed_;
    if (delta > 0 || t >= 1.0f) {
        advance(std::max(0.0, delta));
    }
}

// --- RepeatForever ---

RefPtr<RepeatForever> RepeatForever::create(RefPtr<FiniteTimeAction> action) {
    if (!action) {
        Log::write("RepeatForever: no action given");
        action = DelayTime::create(1);
    }
    return RefPtr<RepeatForever>(new RepeatForever(std::move(action)));
}

void RepeatForever::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    inner_->startWithTarget(target);
}

void RepeatForever::stop() {
    if (inner_->getTarget()) {
        inner_->stop();
    }
    Action::stop();
}

void RepeatForever::step(float dt) {
    double left = dt;
    // An action without length would loop for ever within one frame: it runs once a frame.
    const bool instant = inner_->getDuration() <= 0;
    // Several short rounds may fit into one frame: a length of 0.01 and a step of 0.035 complete
    // three and leave the fourth half done. The limit bounds the work of a very long frame; time
    // still left after 1000 rounds is dropped.
    for (int pass = 0; pass < 1000; ++pass) {
        const double rest = inner_->advance(left);
        if (!target_ || rest < 0) {
            return;
        }
        inner_->stop();
        inner_->startWithTarget(target_);
        if (instant) {
            return;
        }
        left = rest;
    }
}

} // namespace stage
