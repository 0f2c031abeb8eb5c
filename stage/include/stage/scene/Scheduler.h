#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace stage {

class Node;

/// Calls nodes back over time: one-shot and repeating calls under a key, then the per-frame
/// update() of every node that asked for it, in the order they asked. Calls of nodes that are not
/// on the stage are paused (their time does not run). Calls scheduled during an update start in
/// the next one. It does not own the nodes: a node tells it when it goes.
class Scheduler {
public:
    Scheduler() = default;
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;
    ~Scheduler();

    /// Adds `target` to the per-frame update list (once).
    void scheduleUpdate(Node* target);
    void unscheduleUpdate(Node* target);
    /// Calls `fn` with the seconds since its last call: first after `delay` (or after `interval`
    /// when there is no delay), then every `interval` seconds (each frame for 0), `repeat` more
    /// times (kForever: until unscheduled). Time left over carries into the next interval. The same
    /// target and key replace an earlier call. A null target is never paused.
    void schedule(Node* target, const std::string& key, std::function<void(float)> fn, float interval,
                  unsigned repeat, float delay);
    /// Calls `fn` once after `delay` seconds.
    void scheduleOnce(Node* target, const std::string& key, std::function<void(float)> fn, float delay) {
        schedule(target, key, std::move(fn), 0, 0, delay);
    }
    void unschedule(Node* target, const std::string& key);
    /// Everything of `target`, update included.
    void unscheduleAll(Node* target);
    bool isScheduled(const Node* target, const std::string& key) const;
    bool isUpdateScheduled(const Node* target) const;

    /// Runs due calls, then per-frame updates.
    void update(float dt);
    void clear();

    static constexpr unsigned kForever = ~0u;

private:
    struct Timer {
        Node* target = nullptr;
        std::string key;
        std::function<void(float)> fn;
        double interval = 0;
        double delay = 0;
        double elapsed = 0;   // towards the next call, with what the last one left over
        double sinceCall = 0; // since the last call (or since scheduled): what the call is handed
        unsigned remaining = 0;
        bool first = true;
        bool dead = false;
    };
    void compact();

    std::vector<std::unique_ptr<Timer>> timers_;
    std::vector<Node*> updates_;
    bool updating_ = false;
    bool dirty_ = false;
};

} // namespace stage
