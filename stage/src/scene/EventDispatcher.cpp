/*
 * Keeps listeners in two stores, one by node and one sorted by fixed priority, and hands them
 * queued input. Input waits in queue_ until dispatchQueued delivers it in order of arrival. The
 * listeners are gathered afresh for a key, a reading or the start of a touch: negative priorities,
 * then the scene graph from front to back, then positive priorities. A listener that accepts the
 * start of a touch becomes a claimer in touches_, and later phases of that touch go to its
 * claimers without a new search. The registered_ flag ties a listener to the dispatcher, and
 * canReceive tests it before a handler runs.
 */
#include "stage/scene/EventDispatcher.h"

#include <algorithm>

#include "stage/base/Log.h"
#include "stage/events/EventListenerAcceleration.h"
#include "stage/events/EventListenerKeyboard.h"
#include "stage/events/EventListenerTouchOneByOne.h"
#include "stage/scene/Director.h"
#include "stage/scene/Node.h"
#include "stage/scene/Scene.h"

namespace stage {

RefPtr<EventListenerTouchOneByOne> EventListenerTouchOneByOne::create() {
    return RefPtr<EventListenerTouchOneByOne>(new EventListenerTouchOneByOne());
}

RefPtr<EventListenerKeyboard> EventListenerKeyboard::create() {
    return RefPtr<EventListenerKeyboard>(new EventListenerKeyboard());
}

RefPtr<EventListenerAcceleration>
EventListenerAcceleration::create(std::function<void(const Acceleration&)> onReading) {
    RefPtr<EventListenerAcceleration> listener(new EventListenerAcceleration());
    listener->onAcceleration = std::move(onReading);
    return listener;
}

EventDispatcher::~EventDispatcher() {
    clear();
}

void EventDispatcher::addEventListenerWithSceneGraphPriority(const RefPtr<EventListener>& listener,
                                                             Node* node) {
    if (!listener || !node) {
        Log::write("EventDispatcher: listener or node missing (ignored)");
        return;
    }
    // A listener sits in one place at a time, so a second registration, under a node or a
    // priority, is refused until it has been removed.
    if (listener->registered_) {
        Log::write("EventDispatcher: listener is already registered (ignored)");
        return;
    }
    listener->registered_ = true;
    listener->node_ = node;
    listener->fixedPriority_ = 0;
    byNode_[node].push_back(listener);
}

void EventDispatcher::addEventListenerWithFixedPriority(const RefPtr<EventListener>& listener, int priority) {
    // Zero is refused because listenersInOrder takes priorities below 0 before the scene graph and
    // those above 0 after it; a listener stored with 0 would not be picked by either loop.
    if (!listener || priority == 0) {
        Log::write("EventDispatcher: fixed priority listener needs a priority other than 0 (ignored)");
        return;
    }
    if (listener->registered_) {
        Log::write("EventDispatcher: listener is already registered (ignored)");
        return;
    }
    listener->registered_ = true;
    listener->node_ = nullptr;
    listener->fixedPriority_ = priority;
    // Stable by priority: equal priorities keep the order of registration.
    auto at = std::upper_bound(fixed_.begin(), fixed_.end(), priority,
                               [](int p, const RefPtr<EventListener>& l) { return p < l->fixedPriority_; });
    // With priorities -5, 1, 1, 3 in the list, a new 1 goes in front of the 3 and behind both
    // older ones.
    fixed_.insert(at, listener);
}

void EventDispatcher::removeEventListener(EventListener* listener) {
    if (!listener || !listener->registered_) {
        return;
    }
    // A dispatch loop may still hold this listener in its own list; with the flag down, canReceive
    // makes that loop skip it.
    listener->registered_ = false;
    if (Node* node = listener->node_) {
        auto it = byNode_.find(node);
        if (it != byNode_.end()) {
            std::erase_if(it->second, [&](const RefPtr<EventListener>& l) { return l.get() == listener; });
            // An emptied entry goes too, so no key stays behind for a node without listeners.
            if (it->second.empty()) {
                byNode_.erase(it);
            }
        }
    } else {
        std::erase_if(fixed_, [&](const RefPtr<EventListener>& l) { return l.get() == listener; });
    }
    listener->node_ = nullptr;
}

void EventDispatcher::removeEventListenersForTarget(Node* node, bool recursive) {
    if (!node) {
        return;
    }
    auto it = byNode_.find(node);
    if (it != byNode_.end()) {
        // Taken out first: handlers still on the call stack hold their own references.
        std::vector<RefPtr<EventListener>> listeners = std::move(it->second);
        byNode_.erase(it);
        for (const RefPtr<EventListener>& l : listeners) {
            l->registered_ = false;
            l->node_ = nullptr;
        }
    }
    // Runs even if the node itself had no listeners, so those deeper in the tree are still found.
    if (recursive) {
        for (const RefPtr<Node>& child : node->getChildren()) {
            removeEventListenersForTarget(child.get(), true);
        }
    }
}

void EventDispatcher::removeAllEventListeners() {
    for (auto& [node, listeners] : byNode_) {
        for (const RefPtr<EventListener>& l : listeners) {
            l->registered_ = false;
            l->node_ = nullptr;
        }
    }
    byNode_.clear();
    for (const RefPtr<EventListener>& l : fixed_) {
        l->registered_ = false;
    }
    fixed_.clear();
    // Touches in progress are dropped without a cancel call: their claimers have just been
    // unregistered and could not receive one.
    touches_.clear();
}

std::size_t EventDispatcher::listenerCount(const Node* node) const {
    auto it = byNode_.find(node);
    return it == byNode_.end() ? 0 : it->second.size();
}

// Walks the tree depth first and appends matching listeners from back to front. listenersInOrder
// reads the result in reverse, so what is drawn last is asked first.
void EventDispatcher::collect(Node* node, EventListener::Type type,
                              std::vector<RefPtr<EventListener>>& out) const {
    // Drawing order, back to front; invisible subtrees are not on screen and hear nothing.
    if (!node->isVisible()) {
        return;
    }
    const auto& children = node->getChildren();
    std::size_t i = 0;
    // Children with negative z are drawn behind the node and so come before it in the list. The
    // same index then carries on with the rest, which relies on the children being sorted by z.
    for (; i < children.size() && children[i]->getLocalZOrder() < 0; ++i) {
        collect(children[i].get(), type, out);
    }
    auto it = byNode_.find(node);
    if (it != byNode_.end()) {
        // Reversed here so that, after the final reversal, a node's listeners keep their order.
        for (auto l = it->second.rbegin(); l != it->second.rend(); ++l) {
            if ((*l)->getType() == type) {
                out.push_back(*l);
            }
        }
    }
    for (; i < children.size(); ++i) {
        collect(children[i].get(), type, out);
    }
}

// With fixed priorities -2 and 5 and a child drawn over its parent, the order is -2, child,
// parent, 5. The result holds its own references, so handlers may add or remove listeners while
// the caller walks it.
std::vector<RefPtr<EventListener>> EventDispatcher::listenersInOrder(EventListener::Type type) const {
    std::vector<RefPtr<EventListener>> out;
    for (const RefPtr<EventListener>& l : fixed_) {
        if (l->fixedPriority_ < 0 && l->getType() == type) {
            out.push_back(l);
        }
    }
    std::vector<RefPtr<EventListener>> graph;
    // Without a stage scene the graph part stays empty, and fixed priority listeners are still
    // heard.
    if (Scene* scene = Director::getInstance()->getStageScene()) {
        collect(scene, type, graph);
    }
    out.insert(out.end(), graph.rbegin(), graph.rend());
    for (const RefPtr<EventListener>& l : fixed_) {
        if (l->fixedPriority_ > 0 && l->getType() == type) {
            out.push_back(l);
        }
    }
    return out;
}

// Gives the listeners that the start of a touch would be offered right now, or none while dispatch
// is off or a transition runs. One without onTouchBegan is left out because it has no way to claim
// a touch. Node::dump bases its touch answers on this list.
std::vector<RefPtr<EventListener>> EventDispatcher::touchListenersInOrder() const {
    std::vector<RefPtr<EventListener>> out;
    if (!enabled_ || Director::getInstance()->isInTransition()) {
        return out;
    }
    for (RefPtr<EventListener>& l : listenersInOrder(EventListener::Type::TouchOneByOne)) {
        if (canReceive(*l) && static_cast<const EventListenerTouchOneByOne&>(*l).onTouchBegan) {
            out.push_back(std::move(l));
        }
    }
    return out;
}

// Asked right before each handler and not just while gathering, because an earlier handler in the
// same pass may have removed or disabled the listener or taken its node off the stage.
bool EventDispatcher::canReceive(const EventListener& listener) {
    if (!listener.registered_ || !listener.enabled_) {
        return false;
    }
    return !listener.node_ || listener.node_->isRunning();
}

void EventDispatcher::queueTouch(TouchPhase phase, int id, Vec2 location) {
    queue_.push_back({Queued::Kind::Touch, phase, id, location, {}});
}

void EventDispatcher::queueKeyPressed(int keyCode) {
    // The key code travels in the id field; the phase is a filler that dispatchQueued does not
    // read for keys.
    queue_.push_back({Queued::Kind::KeyPressed, TouchPhase::Began, keyCode, {}, {}});
}

void EventDispatcher::queueKeyReleased(int keyCode) {
    queue_.push_back({Queued::Kind::KeyReleased, TouchPhase::Began, keyCode, {}, {}});
}

void EventDispatcher::queueAcceleration(const Acceleration& reading) {
    queue_.push_back({Queued::Kind::Acceleration, TouchPhase::Began, 0, {}, reading});
}

void EventDispatcher::dispatchQueued() {
    if (queue_.empty()) {
        return;
    }
    // Handlers may queue more input; that waits for the next frame.
    std::vector<Queued> batch;
    batch.swap(queue_);
    // The batch is used up even while dispatch is disabled: the dispatch methods then return at
    // once and the input is dropped.
    for (const Queued& q : batch) {
        switch (q.kind) {
        case Queued::Kind::Touch:
            dispatchTouch(q.phase, q.id, q.location);
            break;
        case Queued::Kind::KeyPressed:
            dispatchKey(true, q.id);
            break;
        case Queued::Kind::KeyReleased:
            dispatchKey(false, q.id);
            break;
        case Queued::Kind::Acceleration:
            dispatchAcceleration(q.reading);
            break;
        }
    }
}

void EventDispatcher::dispatchTouch(TouchPhase phase, int id, Vec2 location) {
    if (!enabled_) {
        return;
    }
    auto active = std::find_if(touches_.begin(), touches_.end(),
                               [&](const ActiveTouch& t) { return t.touch->getID() == id; });
    if (Director::getInstance()->isInTransition()) {
        // Neither scene takes input while the stage changes; a touch in progress is forgotten.
        if (active != touches_.end()) {
            touches_.erase(active);
        }
        return;
    }
    if (phase == TouchPhase::Began) {
        if (active != touches_.end()) {
            // A second "down" for a finger already down: the old touch is over.
            dispatchTouch(TouchPhase::Cancelled, id, active->touch->getLocation());
        }
        // Stays local until the loop is over, so a touch that nobody claims does not enter
        // touches_.
        ActiveTouch touch{makeRef<Touch>(id, location), {}};
        for (const RefPtr<EventListener>& listener : listenersInOrder(EventListener::Type::TouchOneByOne)) {
            if (!canReceive(*listener)) {
                continue;
            }
            auto* l = static_cast<EventListenerTouchOneByOne*>(listener.get());
            if (!l->onTouchBegan) {
                continue;
            }
            // Keeps the node alive while its handler runs, since the handler may remove it from
            // the tree.
            const RefPtr<Node> holdNode(l->getNode());
            if (l->onTouchBegan(touch.touch.get())) {
                touch.claimers.push_back(listener);
                // If A in front does not swallow and B behind it does, both become claimers and C
                // further back is not asked.
                if (l->isSwallowTouches()) {
                    break;
                }
            }
        }
        if (!touch.claimers.empty()) {
            touches_.push_back(std::move(touch));
        }
        return;
    }
    if (active == touches_.end()) {
        return;
    }
    // Taken out before the handlers run: they may start new touches or remove listeners.
    ActiveTouch current = *active;
    // A move keeps the entry for the phases to come. End and cancel erase it, which is also what
    // lets the loop in cancelAllTouches finish.
    if (phase != TouchPhase::Moved) {
        touches_.erase(active);
    }
    // The claimers share one Touch object, and after a move the stored entry refers to it too, so
    // the new position is kept for the next phase.
    current.touch->moveTo(location);
    for (const RefPtr<EventListener>& listener : current.claimers) {
        if (!canReceive(*listener)) {
            continue;
        }
        auto* l = static_cast<EventListenerTouchOneByOne*>(listener.get());
        const RefPtr<Node> holdNode(l->getNode());
        const auto& handler = phase == TouchPhase::Moved   ? l->onTouchMoved
                              : phase == TouchPhase::Ended ? l->onTouchEnded
                                                           : l->onTouchCancelled;
        if (handler) {
            handler(current.touch.get());
        }
    }
}

// Keys have no claimers and no swallowing. Press and release are looked up separately, so a
// listener added between the two hears just the release.
void EventDispatcher::dispatchKey(bool pressed, int keyCode) {
    if (!enabled_) {
        return;
    }
    for (const RefPtr<EventListener>& listener : listenersInOrder(EventListener::Type::Keyboard)) {
        if (!canReceive(*listener)) {
            continue;
        }
        auto* l = static_cast<EventListenerKeyboard*>(listener.get());
        const RefPtr<Node> holdNode(l->getNode());
        const auto& handler = pressed ? l->onKeyPressed : l->onKeyReleased;
        if (handler) {
            handler(keyCode);
        }
    }
}

void EventDispatcher::dispatchAcceleration(const Acceleration& reading) {
    if (!enabled_) {
        return;
    }
    for (const RefPtr<EventListener>& listener : listenersInOrder(EventListener::Type::Acceleration)) {
        if (!canReceive(*listener)) {
            continue;
        }
        auto* l = static_cast<EventListenerAcceleration*>(listener.get());
        const RefPtr<Node> holdNode(l->getNode());
        if (l->onAcceleration) {
            l->onAcceleration(reading);
        }
    }
}

void EventDispatcher::cancelAllTouches() {
    // With dispatch off, dispatchTouch would return without erasing anything and the loop below
    // would not end, so the list is emptied directly and no handler is told.
    if (!enabled_) {
        touches_.clear();
        return;
    }
    while (!touches_.empty()) {
        const ActiveTouch& t = touches_.back();
        dispatchTouch(TouchPhase::Cancelled, t.touch->getID(), t.touch->getLocation());
    }
}

void EventDispatcher::clear() {
    removeAllEventListeners();
    // Input that was queued but not yet delivered goes as well, so listeners added later do not
    // hear it.
    queue_.clear();
}

} // namespace stage
