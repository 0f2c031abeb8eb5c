#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "stage/base/Ref.h"
#include "stage/base/Types.h"

namespace stage {

class Action;
class Renderer;
struct ActionElement;

/// A thing on the stage: a place in the scene graph with a transform, colour and opacity, children
/// drawn in z order, actions and scheduled calls. A parent owns its children; everything else that
/// points at a node (listeners, observers, the action manager) does not, and is told when it goes.
///
/// Subclasses set themselves up in init() (factories return null when it fails) and draw in draw().
class Node : public Ref {
public:
    /// An empty node.
    static RefPtr<Node> create();
    ~Node() override;

    /// Set-up after construction; a factory hands out the node only when this answers true.
    virtual bool init();

    // --- Geometry (design points, origin bottom left, y up) ---

    /// Where the anchor point sits in the parent's space.
    void setPosition(Vec2 position) { position_ = position; }
    void setPosition(float x, float y) { position_ = {x, y}; }
    Vec2 getPosition() const { return position_; }
    void setPositionX(float x) { position_.x = x; }
    void setPositionY(float y) { position_.y = y; }
    float getPositionX() const { return position_.x; }
    float getPositionY() const { return position_.y; }

    /// Anchor in units of the content size: (0, 0) bottom left, (0.5, 0.5) centre (the default).
    void setAnchorPoint(Vec2 anchor) { anchor_ = anchor; }
    Vec2 getAnchorPoint() const { return anchor_; }
    /// The anchor in points inside the content box.
    Vec2 getAnchorPointInPoints() const { return {anchor_.x * size_.width, anchor_.y * size_.height}; }
    /// When true the position names the bottom-left corner, while scale and rotation still turn
    /// about the anchor (scenes and layers work this way).
    void setIgnoreAnchorPointForPosition(bool ignore) { ignoreAnchor_ = ignore; }
    bool isIgnoreAnchorPointForPosition() const { return ignoreAnchor_; }

    /// Untransformed size of what the node shows.
    virtual void setContentSize(Size size) { size_ = size; }
    Size getContentSize() const { return size_; }

    /// Sets both scale factors.
    void setScale(float scale) { scaleX_ = scaleY_ = scale; }
    void setScale(float sx, float sy) { scaleX_ = sx, scaleY_ = sy; }
    void setScaleX(float sx) { scaleX_ = sx; }
    void setScaleY(float sy) { scaleY_ = sy; }
    /// The x factor (the one that matters when both are equal).
    float getScale() const { return scaleX_; }
    float getScaleX() const { return scaleX_; }
    float getScaleY() const { return scaleY_; }

    /// Rotation in degrees, clockwise.
    void setRotation(float degrees) { rotation_ = degrees; }
    float getRotation() const { return rotation_; }

    /// Mirrors what the node draws left to right (sprites); kept on every node for the state dump.
    virtual void setFlippedX(bool flipped) { flippedX_ = flipped; }
    bool isFlippedX() const { return flippedX_; }

    /// Affine transform from this node's space into its parent's.
    AffineTransform nodeToParentTransform() const;
    AffineTransform parentToNodeTransform() const { return nodeToParentTransform().inverse(); }
    /// Transform from this node's space into world (scene) space, through every ancestor.
    AffineTransform nodeToWorldTransform() const;
    AffineTransform worldToNodeTransform() const { return nodeToWorldTransform().inverse(); }
    /// A world point in this node's space (origin at the bottom-left of the content box).
    Vec2 convertToNodeSpace(Vec2 worldPoint) const { return worldToNodeTransform().apply(worldPoint); }
    /// A world point in this node's space for a hit test, or nothing when the node (or an ancestor)
    /// is squeezed flat, as a window popping up from scale 0 is: such a node covers no area and is
    /// never hit.
    std::optional<Vec2> hitPointInNodeSpace(Vec2 worldPoint) const {
        const AffineTransform toWorld = nodeToWorldTransform();
        if (!toWorld.isInvertible()) {
            return std::nullopt;
        }
        return toWorld.inverse().apply(worldPoint);
    }
    /// A point of this node's space in world space.
    Vec2 convertToWorldSpace(Vec2 nodePoint) const { return nodeToWorldTransform().apply(nodePoint); }
    /// The content box transformed into the parent's space (axis-aligned hull).
    Rect getBoundingBox() const;

    // --- Look ---

    void setVisible(bool visible) { visible_ = visible; }
    bool isVisible() const { return visible_; }

    /// Own opacity 0-255. What is drawn uses the displayed opacity: parent's displayed × own / 255.
    virtual void setOpacity(std::uint8_t opacity) { opacity_ = opacity; }
    std::uint8_t getOpacity() const { return opacity_; }
    /// Opacity after cascading through the ancestors.
    std::uint8_t getDisplayedOpacity() const;

    /// Tint of what the node draws (does not cascade to children).
    virtual void setColor(Color3B color) { color_ = color; }
    Color3B getColor() const { return color_; }

    // --- Identity ---

    void setTag(int tag) { tag_ = tag; }
    int getTag() const { return tag_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::string& getName() const { return name_; }

    /// Draw order among siblings: lower first; equal values keep insertion order.
    void setLocalZOrder(int z);
    int getLocalZOrder() const { return z_; }

    // --- Tree ---

    /// Adds `child` with its current z order and tag. A child that already has a parent is refused
    /// with a log line.
    void addChild(const RefPtr<Node>& child);
    void addChild(const RefPtr<Node>& child, int z);
    /// Adds `child` at z order `z` with tag `tag`; the one every other overload funnels into.
    virtual void addChild(const RefPtr<Node>& child, int z, int tag);

    /// The first child with `tag`, or null.
    Node* getChildByTag(int tag) const;
    /// The first child with `name`, or null.
    Node* getChildByName(const std::string& name) const;
    /// Children in drawing order (z, then insertion).
    const std::vector<RefPtr<Node>>& getChildren() const { return children_; }
    std::size_t getChildrenCount() const { return children_.size(); }
    Node* getParent() const { return parent_; }

    /// Removes `child`; with `cleanup` its actions, scheduled calls and listeners go too (recursively).
    virtual void removeChild(Node* child, bool cleanup = true);
    /// Removes the first child with `tag` (logs when there is none).
    void removeChildByTag(int tag, bool cleanup = true);
    void removeAllChildren() { removeAllChildrenWithCleanup(true); }
    virtual void removeAllChildrenWithCleanup(bool cleanup);
    /// Leaves the parent (no-op without one).
    void removeFromParent() { removeFromParentAndCleanup(true); }
    void removeFromParentAndCleanup(bool cleanup);

    // --- Life on the stage ---

    /// Called when the node (or an ancestor) joins the running scene; recurses into children.
    /// Overrides must call the base version.
    virtual void onEnter();
    /// Called once a transition into this scene has finished (right after onEnter without one).
    virtual void onEnterTransitionDidFinish();
    /// Called when a transition out of this scene starts.
    virtual void onExitTransitionDidStart();
    /// Called when the node leaves the running scene; recurses into children. Overrides must call
    /// the base version.
    virtual void onExit();
    /// True between onEnter and onExit. Actions and scheduled calls only run while this is true.
    bool isRunning() const { return running_; }
    /// Stops every action, scheduled call and event listener of this node and its children.
    virtual void cleanup();

    // --- Actions ---

    /// Starts `action` on this node (paused until the node runs); returns it for stopping later.
    Action* runAction(const RefPtr<Action>& action);
    /// Removes every action of this node at once, also from inside one of its call-backs.
    void stopAllActions();
    void stopAction(Action* action);
    /// Stops the first action tagged `tag`.
    void stopActionByTag(int tag);
    Action* getActionByTag(int tag) const;
    /// Actions that have not finished yet.
    int getNumberOfRunningActions() const;

    // --- Scheduled calls ---

    /// Calls update(dt) every frame while the node runs, in the order the nodes asked for it.
    void scheduleUpdate();
    void unscheduleUpdate();
    /// The per-frame hook of scheduleUpdate().
    virtual void update(float dt);
    /// Calls `fn` once, `delay` seconds of running time from now. The same `key` replaces a
    /// pending call.
    void scheduleOnce(std::function<void(float)> fn, float delay, const std::string& key);
    /// Calls `fn` every `interval` seconds (every frame for 0) until unscheduled.
    void schedule(std::function<void(float)> fn, float interval, const std::string& key);
    /// Cancels the call under `key`.
    void unschedule(const std::string& key);
    bool isScheduled(const std::string& key) const;
    /// Cancels every call of this node, update included.
    void unscheduleAllCallbacks();

    // --- Drawing ---

    /// Draws this node and its children: children with negative z first, then itself, then the
    /// rest. Invisible nodes draw nothing below them.
    virtual void visit(Renderer& renderer, const AffineTransform& parentWorld, std::uint8_t parentOpacity);
    /// Draws this node alone with its world transform and displayed opacity; the base draws nothing.
    virtual void draw(Renderer& renderer, const AffineTransform& world, std::uint8_t displayedOpacity);

    // --- State dump ---

    /// The engine's kind of node for the dump ("Node", "Sprite", "Label", "Menu", ...).
    virtual const char* typeName() const { return "Node"; }
    /// Adds kind-specific fields (frame, text, percentage) to the node's dump object.
    virtual void dumpExtra(nlohmann::json& out) const;
    /// Where a touch hits this node, in its own space, for nodes that take touches by area (menu
    /// items); the dump gives it on the screen as "touch". None by default.
    virtual std::optional<Rect> touchArea() const { return std::nullopt; }
    /// The C++ class name of the object (demangled).
    std::string className() const;
    /// This node and its subtree as the dump's node object. Besides the node's own fields it says
    /// where the node is and what a finger there would do: "world", its box on the screen in design
    /// points after every parent's transform ([left, bottom, width, height]); "visible", whether it
    /// and every ancestor are shown on the stage; "touchable", whether a touch at the middle of
    /// that box would reach a listener of the node or of an ancestor that takes it there, with
    /// nothing in front swallowing it first.
    nlohmann::json dump() const;

    /// Which node a touch at `worldPoint` would be for when this node's own touch listener is
    /// offered it, as far as the node can tell without asking the listener: by default the node
    /// itself anywhere in its box (a layer, a page view); a menu answers with its enabled item there.
    /// Null where the listener would let the touch go by.
    virtual const Node* touchTargetAt(Vec2 worldPoint) const;

    /// Prefer create() or createNode<T>(): nodes live in RefPtrs.
    Node();

private:
    struct DumpContext;
    nlohmann::json dumpTree(const DumpContext& context, const AffineTransform& parentWorld, bool parentShown) const;
    friend class ActionManager;
    friend class Director;
    void insertChild(const RefPtr<Node>& child);
    void detachChild(std::size_t index, bool cleanup);

    Vec2 position_;
    Vec2 anchor_{0.5f, 0.5f};
    Size size_;
    float scaleX_ = 1, scaleY_ = 1;
    float rotation_ = 0;
    bool visible_ = true;
    bool flippedX_ = false;
    bool ignoreAnchor_ = false;
    bool running_ = false;
    std::uint8_t opacity_ = 255;
    Color3B color_ = Color3B::white();
    int tag_ = -1;
    int z_ = 0;
    std::uint64_t orderOfArrival_ = 0;
    std::string name_;
    Node* parent_ = nullptr;
    std::vector<RefPtr<Node>> children_;
    ActionElement* actionElement_ = nullptr;
};

/// Creates a T (default-constructed) and runs its init(); null when init fails. Subclass factories
/// use it: `static RefPtr<Game> create() { return createNode<Game>(); }`.
template <class T> RefPtr<T> createNode() {
    RefPtr<T> node(new T());
    if (!node->init()) {
        return nullptr;
    }
    return node;
}

} // namespace stage
