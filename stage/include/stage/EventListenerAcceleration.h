/*
 * Ties a replaceable callback to the acceleration listener type; outside code obtains instances
 * through create().
 */
#pragma once
#include <functional>

#include "stage/Acceleration.h"
#include "stage/EventListener.h"

namespace stage {

/// Receives accelerometer readings.
class EventListenerAcceleration : public EventListener {
public:
    static RefPtr<EventListenerAcceleration> create(std::function<void(const Acceleration&)> onReading);

    // An empty function here throws std::bad_function_call when invoked, so test it first.
    std::function<void(const Acceleration&)> onAcceleration;

private:
    EventListenerAcceleration() : EventListener(Type::Acceleration) {}
};

} // namespace stage
