/*
 * Ties an accelerometer callback to the type tag its base class stores, with create() as the
 * public way in.
 */
#pragma once
#include <functional>

#include "stage/events/Acceleration.h"
#include "stage/events/EventListener.h"

namespace stage {

/// Receives accelerometer readings.
class EventListenerAcceleration : public EventListener {
public:
    static RefPtr<EventListenerAcceleration> create(std::function<void(const Acceleration&)> onReading);

    // Stays assignable after create(); values are in g, not m/s².
    std::function<void(const Acceleration&)> onAcceleration;

private:
    EventListenerAcceleration() : EventListener(Type::Acceleration) {}
};

} // namespace stage
