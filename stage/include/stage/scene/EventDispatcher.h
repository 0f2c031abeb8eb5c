#pragma once
#include <unordered_map>
#include <vector>

#include "stage/base/Types.h"
#include "stage/events/Acceleration.h"
#include "stage/events/EventListener.h"
#include "stage/events/Touch.h"

namespace stage {

class Node;

/// Hands input to listeners. Input from the back ends is queued and dispatched in the frame (step
/// 2). Scene-graph listeners are offered an event front to back in drawing order (later drawn
/// first, children before their parent); listeners with a negative fixed priority come before
/// them and those with a positive one after. Listeners and nodes are held for the length of each
/// call, so a handler may remove its node, its window or other listeners.
class EventDispatcher {
public:
    enum class TouchPhase { Began, Moved, Ended, Cancelled };

    EventDispatcher() = default;
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;
    ~EventDispatcher();

    /// Registers `listener` for `node`: it hears events while the node is on the stage and visible,
    /// and goes when the node is cleaned up or destroyed.
    void addEventListenerWithSceneGraphPriority(const RefPtr<EventListener>& listener, Node* node);
    /// Registers a listener without node; `priority` must not be 0.
    void addEventListenerWithFixedPriority(const RefPtr<EventListener>& listener, int priority);
    void removeEventListener(EventListener* listener);
    /// Every listener of `node` (and of its subtree with `recursive`).
    void removeEventListenersForTarget(Node* node, bool recursive = false);
    void removeAllEventListeners();
    /// Number of listeners registered for `node`.
    std::size_t listenerCount(const Node* node) const;

    /// While disabled no event is dispatched (queued ones are dropped).
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isEnabled() const { return enabled_; }

    /// Queues input for the next frame; points are in design points.
    void queueTouch(TouchPhase phase, int id, Vec2 location);
    void queueKeyPressed(int keyCode);
    void queueKeyReleased(int keyCode);
    void queueAcceleration(const Acceleration& reading);
    /// Dispatches what was queued, in arrival order.
    void dispatchQueued();

    /// Immediate dispatch, for the queue and for tests.
    void dispatchTouch(TouchPhase phase, int id, Vec2 location);
    void dispatchKey(bool pressed, int keyCode);
    void dispatchAcceleration(const Acceleration& reading);

    /// The touch listeners that a touch going down now would be offered, in the order it would be
    /// offered to them (front first); none while the dispatcher is off or the stage changes.
    std::vector<RefPtr<EventListener>> touchListenersInOrder() const;

    /// Cancels every touch in progress (claimers get onTouchCancelled).
    void cancelAllTouches();
    void clear();

private:
    struct Queued {
        enum class Kind { Touch, KeyPressed, KeyReleased, Acceleration } kind;
        TouchPhase phase;
        int id;
        Vec2 location;
        Acceleration reading;
    };
    struct ActiveTouch {
        RefPtr<Touch> touch;
        std::vector<RefPtr<EventListener>> claimers;
    };

    std::vector<RefPtr<EventListener>> listenersInOrder(EventListener::Type type) const;
    void collect(Node* node, EventListener::Type type, std::vector<RefPtr<EventListener>>& out) const;
    static bool canReceive(const EventListener& listener);

    std::unordered_map<const Node*, std::vector<RefPtr<EventListener>>> byNode_;
    std::vector<RefPtr<EventListener>> fixed_;
    std::vector<Queued> queue_;
    std::vector<ActiveTouch> touches_;
    bool enabled_ = true;
};

} // namespace stage
