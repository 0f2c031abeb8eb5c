#pragma once
#include <vector>

#include "stage/events/EventListenerTouchOneByOne.h"
#include "stage/scene/Node.h"
#include "stage/ui/MenuItem.h"

namespace stage {

/// A container of buttons. Items are placed in the menu's own space, whose origin is the menu's
/// position. The menu listens to touches with scene-graph priority and swallows the ones that go
/// down on an enabled, visible item; the item fires when the finger is lifted on the item it went
/// down on.
class Menu : public Node {
public:
    /// A menu of `items` (nulls are skipped), positioned at the centre of the design canvas.
    static RefPtr<Menu> createWithArray(const std::vector<RefPtr<MenuItem>>& items);
    /// A menu of one item.
    static RefPtr<Menu> create(RefPtr<MenuItem> item) { return createWithArray({std::move(item)}); }
    /// An empty menu; add items with addChild.
    static RefPtr<Menu> create() { return createWithArray({}); }

    bool init() override;
    /// A disabled menu lets every touch through.
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isEnabled() const { return enabled_; }
    /// The item under the finger at world point `location`, or null.
    MenuItem* itemAt(Vec2 location) const;
    /// Lines the items up in a row with `padding` points between them, centred on the origin.
    void alignItemsHorizontallyWithPadding(float padding);
    /// Lines the items up in a column, centred on the origin.
    void alignItemsVerticallyWithPadding(float padding);

    void onExit() override;
    const char* typeName() const override { return "Menu"; }
    /// A menu takes a touch only on an enabled item; elsewhere the touch goes on below it.
    const Node* touchTargetAt(Vec2 worldPoint) const override;

    Menu() = default;

private:
    bool touchBegan(Touch* touch);
    void touchMoved(Touch* touch);
    void touchEnded(Touch* touch);
    void touchCancelled(Touch* touch);
    void releasePressed();

    RefPtr<EventListenerTouchOneByOne> listener_;
    RefPtr<MenuItem> pressed_;
    bool enabled_ = true;
};

} // namespace stage
