#pragma once
#include <functional>

#include "stage/scene/Node.h"

namespace stage {

/// Something a Menu can press: it shows a pressed look while the finger is on it and runs its
/// handler when the finger is lifted on it.
class MenuItem : public Node {
public:
    /// The handler; `sender` is the item.
    using Callback = std::function<void(Ref* sender)>;

    /// A plain item of the given handler (subclasses add the pictures).
    static RefPtr<MenuItem> create(Callback callback);

    /// Runs the handler (the menu calls it when a tap ends on this item). A disabled item does nothing.
    virtual void activate();
    /// The finger is on the item: show the pressed look.
    virtual void selected();
    /// The finger left or was lifted: show the normal look.
    virtual void unselected();
    /// A disabled item ignores touches and shows its disabled look.
    virtual void setEnabled(bool enabled);
    bool isEnabled() const { return enabled_; }
    bool isSelected() const { return selected_; }
    void setCallback(Callback callback) { callback_ = std::move(callback); }

    /// What a touch must hit, in its menu's space: the item's box, grown about its middle where it
    /// is smaller on the screen than the least touch size.
    Rect rect() const;
    std::optional<Rect> touchArea() const override;

    /// The least width and height, in points on the screen (after every parent's scale), of the
    /// area a touch hits on any item: a finger needs about 44 CSS pixels whatever the picture's size.
    /// 0 (the default) leaves every item at its own size.
    static void setMinimumTouchSize(float points);
    static float minimumTouchSize();

    const char* typeName() const override { return "MenuItem"; }

    MenuItem() = default;

protected:
    bool initWithCallback(Callback callback);

private:
    Callback callback_;
    bool enabled_ = true;
    bool selected_ = false;
};

} // namespace stage
