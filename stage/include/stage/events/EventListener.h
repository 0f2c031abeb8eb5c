#pragma once
#include "stage/base/Ref.h"

namespace stage {

class Node;

/// Base of the event listeners. A listener is registered with the event dispatcher for a node
/// (scene-graph priority): it is offered events in drawing order, front first, only while the node
/// is on the stage and visible.
class EventListener : public Ref {
public:
    enum class Type { TouchOneByOne, Keyboard, Acceleration };

    Type getType() const { return type_; }
    /// A disabled listener is skipped.
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isEnabled() const { return enabled_; }
    /// The node the listener hears for; null once it is no longer registered.
    Node* getNode() const { return node_; }
    /// True while the dispatcher holds the listener.
    bool isRegistered() const { return registered_; }

protected:
    explicit EventListener(Type type) : type_(type) {}

private:
    friend class EventDispatcher;
    Type type_;
    bool enabled_ = true;
    bool registered_ = false;
    Node* node_ = nullptr;
};

} // namespace stage
