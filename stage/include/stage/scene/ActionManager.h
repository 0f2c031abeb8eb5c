#pragma once
#include <cstdint>
#include <vector>

#include "stage/scene/Action.h"

namespace stage {

class Node;

/// The running actions of one node (internal to the action manager).
struct ActionElement {
    Node* target = nullptr;
    std::vector<RefPtr<Action>> actions;
    /// Slots emptied while the element was being stepped, to be compacted afterwards.
    bool hasHoles = false;
    bool stepping = false;
};

/// Steps every running action once a frame. It does not own the nodes: a node tells it when it
/// goes. Nodes that are not on the stage keep their actions paused. Stepping allocates nothing.
class ActionManager {
public:
    ActionManager() = default;
    ActionManager(const ActionManager&) = delete;
    ActionManager& operator=(const ActionManager&) = delete;
    ~ActionManager();

    /// Starts `action` on `target` (it first steps in the next update, or in this one when added
    /// before the update began). An action that is already running is refused with a log line.
    void addAction(const RefPtr<Action>& action, Node* target);
    /// Stops and removes every action of `target` at once; safe from inside its own call-backs.
    void removeAllActionsFromTarget(Node* target);
    void removeAction(Action* action);
    void removeActionByTag(int tag, Node* target);
    Action* getActionByTag(int tag, const Node* target) const;
    int getNumberOfRunningActionsInTarget(const Node* target) const;
    /// Nodes that have actions.
    std::size_t targetCount() const;

    /// Steps every action of every running node by `dt`.
    void update(float dt);
    /// Forgets everything (nodes keep living without actions).
    void clear();

private:
    void removeElementIfEmpty(ActionElement* element);
    void stopSlot(ActionElement* element, std::size_t index);

    std::vector<ActionElement*> elements_;
    bool updating_ = false;
    bool elementsDirty_ = false;
    std::uint64_t tick_ = 1;
};

} // namespace stage
