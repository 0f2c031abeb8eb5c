/*
 * Runs actions on nodes, grouping them in one element per node that the node points back to.
 * update() steps the actions of running nodes, and call-backs made on the way may add or remove
 * actions, because removal only empties a slot or marks an element by clearing its target.
 * Compaction waits until the element is no longer being stepped, and deletion of elements waits
 * until the pass is over. Elements are owned here and are deleted by hand.
 */
#include "stage/scene/ActionManager.h"

#include <algorithm>

#include "stage/base/Log.h"
#include "stage/scene/Node.h"

namespace stage {

ActionManager::~ActionManager() {
    clear();
}

void ActionManager::addAction(const RefPtr<Action>& action, Node* target) {
    if (!action || !target) {
        return;
    }
    if (action->getTarget()) {
        // One action object keeps one progress; running it twice would corrupt both runs.
        Log::write("ActionManager: action is already running on %s (ignored)",
                   action->getTarget()->className().c_str());
        return;
    }
    ActionElement* element = target->actionElement_;
    if (!element) {
        element = new ActionElement();
        element->target = target;
        target->actionElement_ = element;
        elements_.push_back(element);
    }
    // During an update the stamp equals the current tick, so the running pass skips the new
    // action: added in tick 7, it is stepped no earlier than tick 8.
    action->addedTick_ = updating_ ? tick_ : 0;
    element->actions.push_back(action);
    action->startWithTarget(target);
}

// Takes the action out of its slot before stop() runs, and the local reference keeps it alive
// until then. The indices of the other slots stay valid for a loop in progress.
void ActionManager::stopSlot(ActionElement* element, std::size_t index) {
    // Emptied, not erased: the element may be in the middle of being stepped.
    RefPtr<Action> action = std::move(element->actions[index]);
    element->actions[index] = nullptr;
    element->hasHoles = true;
    if (action && action->getTarget()) {
        action->stop();
    }
}

void ActionManager::removeAllActionsFromTarget(Node* target) {
    ActionElement* element = target ? target->actionElement_ : nullptr;
    if (!element) {
        return;
    }
    for (std::size_t i = 0; i < element->actions.size(); ++i) {
        if (element->actions[i]) {
            stopSlot(element, i);
        }
    }
    removeElementIfEmpty(element);
}

void ActionManager::removeAction(Action* action) {
    if (!action || !action->getTarget()) {
        return;
    }
    // Fetched now, because stopping the action clears its target.
    ActionElement* element = action->getTarget()->actionElement_;
    if (!element) {
        return;
    }
    for (std::size_t i = 0; i < element->actions.size(); ++i) {
        if (element->actions[i].get() == action) {
            stopSlot(element, i);
            break;
        }
    }
    removeElementIfEmpty(element);
}

// Stops the first match only; others with the same tag keep running.
void ActionManager::removeActionByTag(int tag, Node* target) {
    ActionElement* element = target ? target->actionElement_ : nullptr;
    if (!element) {
        return;
    }
    for (std::size_t i = 0; i < element->actions.size(); ++i) {
        if (element->actions[i] && element->actions[i]->getTag() == tag) {
            stopSlot(element, i);
            break;
        }
    }
    removeElementIfEmpty(element);
}

// The pointer is borrowed: the element's slot holds the reference.
Action* ActionManager::getActionByTag(int tag, const Node* target) const {
    const ActionElement* element = target ? target->actionElement_ : nullptr;
    if (!element) {
        return nullptr;
    }
    for (const RefPtr<Action>& action : element->actions) {
        if (action && action->getTag() == tag) {
            return action.get();
        }
    }
    return nullptr;
}

int ActionManager::getNumberOfRunningActionsInTarget(const Node* target) const {
    const ActionElement* element = target ? target->actionElement_ : nullptr;
    if (!element) {
        return 0;
    }
    return static_cast<int>(std::count_if(element->actions.begin(), element->actions.end(),
                                          [](const RefPtr<Action>& a) { return a && !a->isDone(); }));
}

std::size_t ActionManager::targetCount() const {
    // Elements without a target are waiting to be deleted after the update.
    return static_cast<std::size_t>(
        std::count_if(elements_.begin(), elements_.end(), [](const ActionElement* e) { return e->target; }));
}

void ActionManager::removeElementIfEmpty(ActionElement* element) {
    // update() calls this again once the element's actions have been stepped.
    if (element->stepping) {
        return;
    }
    if (element->hasHoles) {
        std::erase_if(element->actions, [](const RefPtr<Action>& a) { return !a; });
        element->hasHoles = false;
    }
    if (!element->actions.empty()) {
        return;
    }
    // Unlinking both ways lets the node get a fresh element if an action is added before this one
    // is deleted.
    if (element->target) {
        element->target->actionElement_ = nullptr;
        element->target = nullptr;
    }
    // update() is indexing elements_, so erasing here would shift a later element past the loop.
    if (updating_) {
        elementsDirty_ = true;
        return;
    }
    elements_.erase(std::find(elements_.begin(), elements_.end(), element));
    delete element;
}

void ActionManager::update(float dt) {
    updating_ = true;
    // Indexing keeps this valid while call-backs add elements; removed ones are only marked.
    for (std::size_t i = 0; i < elements_.size(); ++i) {
        ActionElement* element = elements_[i];
        Node* target = element->target;
        if (!target || !target->isRunning()) {
            continue;
        }
        // Keeps the node alive through its call-backs and the removeElementIfEmpty() below, which
        // writes to it.
        const RefPtr<Node> holdTarget(target);
        element->stepping = true;
        // The size is read again each time, since a call-back may append actions.
        for (std::size_t j = 0; j < element->actions.size(); ++j) {
            Action* raw = element->actions[j].get();
            if (!raw || raw->addedTick_ == tick_) {
                continue;
            }
            // Keeps the action alive if its own call-back empties the slot.
            const RefPtr<Action> action(raw);
            action->step(dt);
            // The action may have been stopped (its slot emptied) by its own call-back.
            if (action->isDone() && j < element->actions.size() && element->actions[j] == action) {
                stopSlot(element, j);
            }
        }
        element->stepping = false;
        if (element->hasHoles || element->actions.empty()) {
            removeElementIfEmpty(element);
        }
    }
    updating_ = false;
    ++tick_;
    if (elementsDirty_) {
        elementsDirty_ = false;
        std::erase_if(elements_, [](ActionElement* e) {
            if (e->target) {
                return false;
            }
            delete e;
            return true;
        });
    }
}

void ActionManager::clear() {
    for (ActionElement* element : elements_) {
        for (RefPtr<Action>& action : element->actions) {
            if (action && action->getTarget()) {
                action->stop();
            }
        }
        // Without this the node would keep a pointer to a deleted element.
        if (element->target) {
            element->target->actionElement_ = nullptr;
        }
        delete element;
    }
    elements_.clear();
}

} // namespace stage
