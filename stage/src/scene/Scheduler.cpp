/*
 * Runs timers and frame updates for nodes, timers first. While update runs, updating_ is set and
 * removals just mark entries, dead for timers and null for update targets, so that indices stay
 * valid; compact sweeps them out after the pass. Targets are plain pointers, and a node's
 * destructor calls unscheduleAll to take itself out.
 */
#include "stage/scene/Scheduler.h"

#include <algorithm>

#include "stage/scene/Node.h"

namespace stage {

Scheduler::~Scheduler() = default;

void Scheduler::scheduleUpdate(Node* target) {
    if (target && !isUpdateScheduled(target)) {
        updates_.push_back(target);
    }
}

void Scheduler::unscheduleUpdate(Node* target) {
    auto it = std::find(updates_.begin(), updates_.end(), target);
    if (it == updates_.end()) {
        return;
    }
    if (updating_) {
        *it = nullptr;
        dirty_ = true;
    } else {
        updates_.erase(it);
    }
}

bool Scheduler::isUpdateScheduled(const Node* target) const {
    return target && std::find(updates_.begin(), updates_.end(), target) != updates_.end();
}

void Scheduler::schedule(Node* target, const std::string& key, std::function<void(float)> fn, float interval,
                         unsigned repeat, float delay) {
    // Keeps one live timer for each pair of target and key.
    unschedule(target, key);
    auto timer = std::make_unique<Timer>();
    timer->target = target;
    timer->key = key;
    timer->fn = std::move(fn);
    timer->interval = std::max(0.0f, interval);
    timer->delay = std::max(0.0f, delay);
    // Counts the calls after the first: 0 gives one call, 2 gives three.
    timer->remaining = repeat;
    timers_.push_back(std::move(timer));
}

void Scheduler::unschedule(Node* target, const std::string& key) {
    for (auto& timer : timers_) {
        if (!timer->dead && timer->target == target && timer->key == key) {
            timer->dead = true;
            dirty_ = true;
        }
    }
    if (!updating_) {
        compact();
    }
}

void Scheduler::unscheduleAll(Node* target) {
    for (auto& timer : timers_) {
        if (!timer->dead && timer->target == target) {
            timer->dead = true;
            dirty_ = true;
        }
    }
    unscheduleUpdate(target);
    if (!updating_) {
        compact();
    }
}

bool Scheduler::isScheduled(const Node* target, const std::string& key) const {
    return std::any_of(timers_.begin(), timers_.end(), [&](const std::unique_ptr<Timer>& t) {
        return !t->dead && t->target == target && t->key == key;
    });
}

void Scheduler::update(float dt) {
    updating_ = true;
    // Calls scheduled from inside a call are beyond these counts and start next time.
    const std::size_t timerCount = timers_.size();
    for (std::size_t i = 0; i < timerCount; ++i) {
        Timer* timer = timers_[i].get();
        // dead is tested first because the target of a dead timer may already be destroyed.
        if (timer->dead || (timer->target && !timer->target->isRunning())) {
            continue;
        }
        timer->elapsed += dt;
        timer->sinceCall += dt;
        const double due = timer->first && timer->delay > 0 ? timer->delay : timer->interval;
        if (timer->elapsed + 1e-6 < due) {
            continue;
        }
        // Left-over time carries into the next interval so repeats do not drift; the call is
        // handed the time since the last one, which counts the left-over once.
        const double passed = timer->sinceCall;
        timer->sinceCall = 0;
        // With an interval of 0.5 and steps of 0.3, the second step reaches 0.6: fn is handed 0.6
        // and 0.1 is left over. Two steps later elapsed is 0.7, and fn is handed 0.6 again.
        timer->elapsed = due > 0 ? std::max(0.0, timer->elapsed - due) : 0.0;
        timer->first = false;
        const bool last = timer->remaining == 0;
        if (last) {
            // Marked before the call, so fn can schedule the same key again without the new timer
            // being mistaken for this one.
            timer->dead = true;
            dirty_ = true;
        } else if (timer->remaining != kForever) {
            --timer->remaining;
        }
        RefPtr<Node> hold(timer->target);
        // The timer object stays put until compact(), even if the call unschedules it.
        timer->fn(static_cast<float>(passed));
    }
    // Counted after the timers have run, so an update scheduled by a timer call takes part in this
    // same pass.
    const std::size_t updateCount = updates_.size();
    for (std::size_t i = 0; i < updateCount; ++i) {
        Node* target = updates_[i];
        if (!target || !target->isRunning()) {
            continue;
        }
        RefPtr<Node> hold(target);
        target->update(dt);
    }
    updating_ = false;
    compact();
}

void Scheduler::compact() {
    if (!dirty_) {
        return;
    }
    dirty_ = false;
    std::erase_if(timers_, [](const std::unique_ptr<Timer>& t) { return t->dead; });
    // Null entries are targets that were unscheduled during the pass.
    std::erase(updates_, nullptr);
}

void Scheduler::clear() {
    timers_.clear();
    updates_.clear();
    dirty_ = false;
}

} // namespace stage
