/*
 * Keeps the tree of nodes: who is whose child, in which order they draw, where they lie, and when
 * they enter and leave the stage. A parent owns its children through a list sorted by z, while
 * parent_ is a plain pointer back. Enter, exit and cleanup calls run down the tree, visit draws it
 * with transform and opacity carried along, and dump describes it as JSON, including whether a
 * touch would reach each node. Actions, timers and listeners are kept by the Director's services,
 * to which the node forwards.
 */
#include "stage/scene/Node.h"

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include <nlohmann/json.hpp>

#include "stage/base/Log.h"
#include "stage/base/Trig.h"
#include "stage/events/EventListenerTouchOneByOne.h"
#include "stage/events/NotificationCenter.h"
#include "stage/scene/Action.h"
#include "stage/scene/ActionManager.h"
#include "stage/scene/Director.h"
#include "stage/scene/EventDispatcher.h"
#include "stage/scene/Scheduler.h"

namespace stage {

namespace {
// Ties in z order keep the order of arrival, across reorders too.
std::uint64_t nextArrival() {
    static std::uint64_t counter = 0;
    return ++counter;
}

// Equal z compares as neither before the other, which makes upper_bound put a newcomer behind its
// equals: into a list with z 0, 0, 5 a new 0 goes at index 2.
bool drawsBefore(const RefPtr<Node>& a, const RefPtr<Node>& b) {
    if (a->getLocalZOrder() != b->getLocalZOrder()) {
        return a->getLocalZOrder() < b->getLocalZOrder();
    }
    return false;
}
} // namespace

RefPtr<Node> Node::create() {
    return createNode<Node>();
}

Node::Node() : orderOfArrival_(nextArrival()) {}

Node::~Node() {
    // Whoever still points at this node without owning it is told it is gone.
    Director* director = Director::getInstance();
    director->getActionManager()->removeAllActionsFromTarget(this);
    director->getScheduler()->unscheduleAll(this);
    director->getEventDispatcher()->removeEventListenersForTarget(this);
    NotificationCenter::getInstance()->removeAllObservers(this);
    // A child lives on if someone else holds it, and its back pointer must not dangle then.
    for (const RefPtr<Node>& child : children_) {
        child->parent_ = nullptr;
    }
}

bool Node::init() {
    return true;
}

// Maps a point as x' = a*x + c*y + tx and y' = b*x + d*y + ty. At rotation 90 and scale 1, s is 1
// and c is 0, so (1, 0) turns to (0, -1), a clockwise quarter turn.
AffineTransform Node::nodeToParentTransform() const {
    // Not the C library's sine and cosine: those differ between the desktop and the page, and a
    // replay of one's session on the other must place every node alike.
    float s = 0, c = 1;
    sinCosDegrees(rotation_, s, c);
    // Clockwise rotation with y up, then scale, about the anchor.
    AffineTransform t;
    t.a = c * scaleX_;
    t.b = -s * scaleX_;
    t.c = s * scaleY_;
    t.d = c * scaleY_;
    const Vec2 anchor = getAnchorPointInPoints();
    // The offset makes the anchor land on origin: with anchor (50, 50), scale 2, no rotation and
    // position (100, 100), tx and ty are 100 - 2 * 50 = 0. With the anchor ignored, adding it to
    // the position puts the lower left corner of an unscaled, unrotated node at position_.
    const Vec2 origin = ignoreAnchor_ ? position_ + anchor : position_;
    t.tx = origin.x - (t.a * anchor.x + t.c * anchor.y);
    t.ty = origin.y - (t.b * anchor.x + t.d * anchor.y);
    return t;
}

AffineTransform Node::nodeToWorldTransform() const {
    AffineTransform t = nodeToParentTransform();
    // Parents go on the left, so a point passes through the node's own transform first and the
    // root's last.
    for (const Node* p = parent_; p; p = p->parent_) {
        t = p->nodeToParentTransform() * t;
    }
    return t;
}

namespace {
// The box of `size` under `world`, as the axis-aligned rectangle around its four corners.
Rect boxUnder(const AffineTransform& world, Size size) {
    return world.applyToBox(Rect(0, 0, size.width, size.height));
}

} // namespace

Rect Node::getBoundingBox() const {
    return boxUnder(nodeToParentTransform(), size_);
}

std::uint8_t Node::getDisplayedOpacity() const {
    unsigned value = opacity_;
    for (const Node* p = parent_; p; p = p->parent_) {
        // Truncates at each level: 128 under 128 gives 64, and a further 128 above gives 32.
        value = value * p->opacity_ / 255;
    }
    return static_cast<std::uint8_t>(value);
}

void Node::setLocalZOrder(int z) {
    if (z == z_) {
        return;
    }
    z_ = z;
    if (parent_) {
        // Keep the parent's list sorted; a reorder counts as a fresh arrival among equals.
        RefPtr<Node> self(this);
        auto& siblings = parent_->children_;
        // The erase drops the list's reference, which may be the last one; self keeps the node
        // alive until it is back in.
        siblings.erase(std::find(siblings.begin(), siblings.end(), self));
        orderOfArrival_ = nextArrival();
        parent_->insertChild(self);
    }
}

void Node::insertChild(const RefPtr<Node>& child) {
    // upper_bound keeps insertion order among equal z.
    auto at = std::upper_bound(children_.begin(), children_.end(), child, drawsBefore);
    children_.insert(at, child);
}

void Node::addChild(const RefPtr<Node>& child) {
    addChild(child, child ? child->z_ : 0, child ? child->tag_ : -1);
}

void Node::addChild(const RefPtr<Node>& child, int z) {
    addChild(child, z, child ? child->tag_ : -1);
}

// The shorter forms end here too, null included. A node that has a parent is refused, not moved,
// so it must be removed from the old parent first.
void Node::addChild(const RefPtr<Node>& child, int z, int tag) {
    if (!child) {
        Log::write("Node::addChild: no child given (ignored)");
        return;
    }
    if (child->parent_) {
        Log::write("Node::addChild: %s already has a parent (ignored)", child->className().c_str());
        return;
    }
    if (child.get() == this) {
        Log::write("Node::addChild: a node cannot be its own child (ignored)");
        return;
    }
    // z_ has to be set before insertChild, which sorts by it, and parent_ before onEnter, so the
    // child enters with its place in the tree complete.
    child->z_ = z;
    child->tag_ = tag;
    child->orderOfArrival_ = nextArrival();
    child->parent_ = this;
    insertChild(child);
    // The parent's own enter calls are already past, so the child gets both now. Under a parent
    // that is not running they come when the parent enters.
    if (running_) {
        child->onEnter();
        child->onEnterTransitionDidFinish();
    }
}

// Looks at direct children only; among duplicate tags the first in list order, the one with the
// lowest z, is returned.
Node* Node::getChildByTag(int tag) const {
    for (const RefPtr<Node>& child : children_) {
        if (child->tag_ == tag) {
            return child.get();
        }
    }
    return nullptr;
}

Node* Node::getChildByName(const std::string& name) const {
    for (const RefPtr<Node>& child : children_) {
        if (child->name_ == name) {
            return child.get();
        }
    }
    return nullptr;
}

// index must be in range. A running child gets its exit calls while parent_ is still set, and only
// afterwards leaves the list. With cleanup false its actions, timers and listeners are left alone,
// so it can be added again and carry on.
void Node::detachChild(std::size_t index, bool cleanup) {
    // The child stays alive until the end of this frame (or this call), so code on the stack
    // that uses it -- its own call-back, say -- never touches freed memory.
    RefPtr<Node> child = children_[index];
    if (running_) {
        child->onExitTransitionDidStart();
        child->onExit();
    }
    if (cleanup) {
        child->cleanup();
    }
    // onExit may have changed the list; find the child again.
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it != children_.end()) {
        children_.erase(it);
    }
    child->parent_ = nullptr;
    Director::getInstance()->releaseLater(child);
}

void Node::removeChild(Node* child, bool cleanup) {
    if (!child) {
        return;
    }
    for (std::size_t i = 0; i < children_.size(); ++i) {
        if (children_[i].get() == child) {
            detachChild(i, cleanup);
            return;
        }
    }
}

void Node::removeChildByTag(int tag, bool cleanup) {
    Node* child = getChildByTag(tag);
    if (!child) {
        Log::write("Node::removeChildByTag: no child with tag %d", tag);
        return;
    }
    removeChild(child, cleanup);
}

// Works from the back and looks at the list anew each round, so a child added by an exiting one is
// removed as well.
void Node::removeAllChildrenWithCleanup(bool cleanup) {
    while (!children_.empty()) {
        detachChild(children_.size() - 1, cleanup);
    }
}

void Node::removeFromParentAndCleanup(bool cleanup) {
    if (parent_) {
        parent_->removeChild(this, cleanup);
    }
}

void Node::onEnter() {
    // Set first, so that addChild enters whatever a child's onEnter adds. A sibling removed and
    // added again that way is already running when the loop reaches it, and the test on running_
    // keeps it from entering twice.
    running_ = true;
    // A copy: a child's onEnter may add or remove siblings.
    const std::vector<RefPtr<Node>> children = children_;
    for (const RefPtr<Node>& child : children) {
        if (child->parent_ == this && !child->running_) {
            child->onEnter();
        }
    }
}

void Node::onEnterTransitionDidFinish() {
    const std::vector<RefPtr<Node>> children = children_;
    for (const RefPtr<Node>& child : children) {
        if (child->parent_ == this) {
            child->onEnterTransitionDidFinish();
        }
    }
}

void Node::onExitTransitionDidStart() {
    const std::vector<RefPtr<Node>> children = children_;
    for (const RefPtr<Node>& child : children) {
        if (child->parent_ == this) {
            child->onExitTransitionDidStart();
        }
    }
}

// Children leave before running_ is cleared, so the parent still counts as running meanwhile. The
// parent_ test skips a child that a sibling's onExit has removed.
void Node::onExit() {
    const std::vector<RefPtr<Node>> children = children_;
    for (const RefPtr<Node>& child : children) {
        if (child->parent_ == this && child->running_) {
            child->onExit();
        }
    }
    running_ = false;
}

void Node::cleanup() {
    // Dropping an action, a scheduled function or a listener may release the last other reference
    // to this node.
    RefPtr<Node> self(this);
    stopAllActions();
    unscheduleAllCallbacks();
    Director::getInstance()->getEventDispatcher()->removeEventListenersForTarget(this);
    const std::vector<RefPtr<Node>> children = children_;
    for (const RefPtr<Node>& child : children) {
        child->cleanup();
    }
}

Action* Node::runAction(const RefPtr<Action>& action) {
    if (!action) {
        Log::write("Node::runAction: no action given (ignored)");
        return nullptr;
    }
    Director::getInstance()->getActionManager()->addAction(action, this);
    return action.get();
}

void Node::stopAllActions() {
    Director::getInstance()->getActionManager()->removeAllActionsFromTarget(this);
}

// The action alone decides what is removed; this node is not passed on, unlike in stopActionByTag.
void Node::stopAction(Action* action) {
    Director::getInstance()->getActionManager()->removeAction(action);
}

void Node::stopActionByTag(int tag) {
    Director::getInstance()->getActionManager()->removeActionByTag(tag, this);
}

Action* Node::getActionByTag(int tag) const {
    return Director::getInstance()->getActionManager()->getActionByTag(tag, this);
}

int Node::getNumberOfRunningActions() const {
    return Director::getInstance()->getActionManager()->getNumberOfRunningActionsInTarget(this);
}

void Node::scheduleUpdate() {
    Director::getInstance()->getScheduler()->scheduleUpdate(this);
}

void Node::unscheduleUpdate() {
    Director::getInstance()->getScheduler()->unscheduleUpdate(this);
}

void Node::update(float) {}

void Node::scheduleOnce(std::function<void(float)> fn, float delay, const std::string& key) {
    Director::getInstance()->getScheduler()->scheduleOnce(this, key, std::move(fn), delay);
}

void Node::schedule(std::function<void(float)> fn, float interval, const std::string& key) {
    Director::getInstance()->getScheduler()->schedule(this, key, std::move(fn), interval, Scheduler::kForever,
                                                      0);
}

void Node::unschedule(const std::string& key) {
    Director::getInstance()->getScheduler()->unschedule(this, key);
}

bool Node::isScheduled(const std::string& key) const {
    return Director::getInstance()->getScheduler()->isScheduled(this, key);
}

void Node::unscheduleAllCallbacks() {
    Director::getInstance()->getScheduler()->unscheduleAll(this);
}

// Draws children with negative z, then the node itself, then the rest. With z values -2, 0 and 3
// the first loop stops at index 1 and the second goes on from there, which needs the list to be
// sorted. An invisible node hides its whole subtree.
void Node::visit(Renderer& renderer, const AffineTransform& parentWorld, std::uint8_t parentOpacity) {
    if (!visible_) {
        return;
    }
    RefPtr<Node> self(this);
    const AffineTransform world = parentWorld * nodeToParentTransform();
    const auto displayed = static_cast<std::uint8_t>(unsigned{parentOpacity} * opacity_ / 255);
    if (children_.empty()) {
        draw(renderer, world, displayed);
        return;
    }
    // Indexing (not iterators) and holding each child keep this safe should a draw change the
    // list, without copying it every frame.
    std::size_t i = 0;
    for (; i < children_.size() && children_[i]->z_ < 0; ++i) {
        const RefPtr<Node> child = children_[i];
        child->visit(renderer, world, displayed);
    }
    draw(renderer, world, displayed);
    for (; i < children_.size(); ++i) {
        const RefPtr<Node> child = children_[i];
        child->visit(renderer, world, displayed);
    }
}

void Node::draw(Renderer&, const AffineTransform&, std::uint8_t) {}

void Node::dumpExtra(nlohmann::json&) const {}

std::string Node::className() const {
    const char* mangled = typeid(*this).name();
    int status = 0;
    // The demangler returns a malloc'ed buffer, hence std::free. If it fails, the raw type name is
    // used.
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    // The engine's own classes read better without their namespace.
    if (name.rfind("stage::", 0) == 0) {
        name.erase(0, 7);
    }
    return name;
}

namespace {

bool isSelfOrAncestor(const Node* candidate, const Node* node) {
    for (const Node* n = node; n; n = n->getParent()) {
        if (n == candidate) {
            return true;
        }
    }
    return false;
}

} // namespace

// What every node of one dump is measured against: the listeners a touch would be offered, front
// first, and the part of the design canvas that is on the screen.
struct Node::DumpContext {
    struct Taker {
        const Node* node;
        bool swallows;
    };
    std::vector<Taker> takers;
    Rect screen;

    // Follows the dispatcher through the listeners, front first. The node's own listener, or the
    // nearest ancestor's, decides for it (a menu for its items, the meadow for what lies on it);
    // a swallowing listener in front that takes the touch keeps it from the node.
    bool reaches(const Node* node, Vec2 point) const {
        // For a label inside a menu item, where only the menu has a listener, the walk upward ends
        // at the menu.
        const Node* owner = nullptr;
        for (const Node* n = node; n && !owner; n = n->getParent()) {
            for (const Taker& t : takers) {
                if (t.node == n) {
                    owner = n;
                    break;
                }
            }
        }
        if (!owner) {
            return false;
        }
        for (const Taker& t : takers) {
            if (!t.node) {
                continue; // a listener of no node says nothing about where it takes touches
            }
            const Node* target = t.node->touchTargetAt(point);
            // The target is the part that would take the touch. If a menu answers with item A,
            // then A and the nodes inside A are reached, but item B is not.
            if (t.node == owner) {
                return target && (target == owner || isSelfOrAncestor(target, node));
            }
            // A farther ancestor's listener does not count as being in the way; a swallowing one
            // on a descendant or an unrelated node does.
            if (target && t.swallows && !isSelfOrAncestor(t.node, node)) {
                return false;
            }
        }
        return false;
    }
};

// Compares in the node's own space, so a rotated node is hit by its real shape and not by its
// upright bounding box. Null means a miss, also when the point has no place in that space.
const Node* Node::touchTargetAt(Vec2 worldPoint) const {
    const std::optional<Vec2> local = hitPointInNodeSpace(worldPoint);
    if (!local) {
        return nullptr;
    }
    return Rect{0, 0, size_.width, size_.height}.containsPoint(*local) ? this : nullptr;
}

nlohmann::json Node::dump() const {
    DumpContext context;
    Director* director = Director::getInstance();
    // Kept in the given order, since reaches depends on the front listeners coming first. The cast
    // is unchecked and holds only while this list consists of one-by-one touch listeners.
    for (const RefPtr<EventListener>& l : director->getEventDispatcher()->touchListenersInOrder()) {
        context.takers.push_back(
            {l->getNode(), static_cast<const EventListenerTouchOneByOne&>(*l).isSwallowTouches()});
    }
    const Vec2 origin = director->getVisibleOrigin();
    const Size visible = director->getVisibleSize();
    context.screen = {origin.x, origin.y, visible.width, visible.height};
    // A dump may start in the middle of a tree, so what the ancestors contribute is gathered here
    // once and dumpTree carries it further down.
    bool shown = true;
    for (const Node* p = parent_; p; p = p->parent_) {
        shown = shown && p->visible_;
    }
    return dumpTree(context, parent_ ? parent_->nodeToWorldTransform() : AffineTransform::identity(), shown);
}

nlohmann::json Node::dumpTree(const DumpContext& context, const AffineTransform& parentWorld,
                              bool parentShown) const {
    const AffineTransform world = parentWorld * nodeToParentTransform();
    const Rect box = boxUnder(world, size_);
    const bool shown = parentShown && visible_ && running_;
    // The centre of the upright box is the one point tested for touches: a node whose middle is
    // off the screen or covered is reported as not touchable, even if an edge could be hit.
    const Vec2 middle{box.origin.x + box.size.width / 2, box.origin.y + box.size.height / 2};

    nlohmann::json out;
    out["type"] = typeName();
    out["class"] = className();
    out["tag"] = tag_;
    out["z"] = z_;
    out["x"] = position_.x;
    out["y"] = position_.y;
    out["anchor"] = {anchor_.x, anchor_.y};
    out["size"] = {size_.width, size_.height};
    out["scale"] = {scaleX_, scaleY_};
    out["rotation"] = rotation_;
    out["opacity"] = opacity_;
    out["color"] = {color_.r, color_.g, color_.b};
    out["visible"] = shown;
    out["flip_x"] = flippedX_;
    // Null defaults keep these keys present for nodes that have no such value; dumpExtra comes
    // later and may fill them, as Label does with the text.
    out["frame"] = nullptr;
    out["text"] = nullptr;
    out["percentage"] = nullptr;
    if (!name_.empty()) {
        out["name"] = name_;
    }
    dumpExtra(out);
    // Written after dumpExtra, so this key holds the box computed here whatever a subclass put
    // there.
    out["world"] = {box.origin.x, box.origin.y, box.size.width, box.size.height};
    if (const std::optional<Rect> touch = touchArea()) {
        const Rect t = world.applyToBox(*touch);
        out["touch"] = {t.origin.x, t.origin.y, t.size.width, t.size.height};
    }
    // A zero scale has no inverse, so no touch could be mapped back into the node. The listeners
    // are walked only once the cheaper tests have passed.
    out["touchable"] = shown && world.isInvertible() && context.screen.containsPoint(middle) &&
                       context.reaches(this, middle);
    out["actions"] = getNumberOfRunningActions();
    nlohmann::json children = nlohmann::json::array();
    for (const RefPtr<Node>& child : children_) {
        children.push_back(child->dumpTree(context, world, shown));
    }
    out["children"] = std::move(children);
    return out;
}

} // namespace stage
