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

    /// The item's box in its menu's space (what a touch must hit).
    Rect rect() const { return getBoundingBox(); }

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
