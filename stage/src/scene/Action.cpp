/*
 * Tracks which node an action runs on and how far it has got. step() passes time to advance(),
 * whose result is negative while running and otherwise the time left over.
 */
#include "stage/scene/Action.h"

#include <algorithm>

#include "stage/scene/Node.h"

namespace stage {

void Action::startWithTarget(Node* target) {
    target_ = target;
}

void Action::stop() {
    target_ = nullptr;
}

void Action::update(float) {}

void FiniteTimeAction::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    done_ = false;
}

void FiniteTimeAction::step(float dt) {
    if (!done_ && advance(dt) >= 0) {
        done_ = true;
    }
}

void ActionInterval::startWithTarget(Node* target) {
    FiniteTimeAction::startWithTarget(target);
    elapsed_ = 0;
}

double ActionInterval::advance(double dt) {
    elapsed_ += dt;
    if (elapsed_ + kEpsilon >= duration_) {
        done_ = true;
        // Lands exactly on 1, however far the step overshot.
        update(1.0f);
        // With a duration of 0.5 and 0.4 elapsed, a step of 0.25 returns about 0.15.
        return std::max(0.0, elapsed_ - duration_);
    }
    update(static_cast<float>(elapsed_ / duration_));
    return -1;
}

double ActionInstant::advance(double dt) {
    done_ = true;
    update(1.0f);
    return dt;
}

} // namespace stage
