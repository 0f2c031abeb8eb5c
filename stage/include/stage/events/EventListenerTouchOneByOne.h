#pragma once
#include <functional>

#include "stage/events/EventListener.h"
#include "stage/events/Touch.h"

namespace stage {

/// Receives touches one at a time. A listener claims a touch by answering true from onTouchBegan;
/// only claimers see that touch move and end. A swallowing claimer keeps the touch from every
/// listener below it.
class EventListenerTouchOneByOne : public EventListener {
public:
    static RefPtr<EventListenerTouchOneByOne> create();

    /// The finger went down; answer true to claim the touch. Without a handler the touch is not claimed.
    std::function<bool(Touch*)> onTouchBegan;
    std::function<void(Touch*)> onTouchMoved;
    /// The finger was lifted.
    std::function<void(Touch*)> onTouchEnded;
    /// The touch was taken away (the listener's node left, or the system cancelled it).
    std::function<void(Touch*)> onTouchCancelled;

    void setSwallowTouches(bool swallow) { swallow_ = swallow; }
    bool isSwallowTouches() const { return swallow_; }

private:
    EventListenerTouchOneByOne() : EventListener(Type::TouchOneByOne) {}
    bool swallow_ = false;
};

} // namespace stage
