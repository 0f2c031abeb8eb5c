#pragma once
#include <functional>

#include "stage/events/EventListener.h"

namespace stage {

/// Receives key presses and releases by key code.
class EventListenerKeyboard : public EventListener {
public:
    /// The platform's back key (Escape on desktop).
    static constexpr int kKeyBack = 6;

    static RefPtr<EventListenerKeyboard> create();

    std::function<void(int keyCode)> onKeyPressed;
    std::function<void(int keyCode)> onKeyReleased;

private:
    EventListenerKeyboard() : EventListener(Type::Keyboard) {}
};

} // namespace stage
