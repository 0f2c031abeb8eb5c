/*
 * Bends the time of a wrapped action: the wrapper keeps the inner duration and, on update, passes
 * on t raised to a power, so a rate of 2 turns 0.5 into 0.25.
 */
#include "stage/actions/ActionEase.h"

#include <cmath>

#include "stage/actions/ActionInterval.h"
#include "stage/base/Log.h"

namespace stage {

namespace {
RefPtr<FiniteTimeAction> orDelay(RefPtr<FiniteTimeAction> action, const char* who) {
    if (!action) {
        Log::write("%s: no action given", who);
        return DelayTime::create(0);
    }
    return action;
}
} // namespace

RefPtr<EaseIn> EaseIn::create(RefPtr<FiniteTimeAction> action, float rate) {
    return RefPtr<EaseIn>(new EaseIn(orDelay(std::move(action), "EaseIn"), rate));
}

// The base is initialised first, so the duration is read before the pointer is moved.
EaseIn::EaseIn(RefPtr<FiniteTimeAction> action, float rate)
    : ActionInterval(action->getDuration()), inner_(std::move(action)), rate_(rate) {}

void EaseIn::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    inner_->startWithTarget(target);
}

void EaseIn::stop() {
    if (inner_->getTarget()) {
        inner_->stop();
    }
    ActionInterval::stop();
}

void EaseIn::update(float t) {
    inner_->update(std::pow(t, rate_));
}

} // namespace stage
