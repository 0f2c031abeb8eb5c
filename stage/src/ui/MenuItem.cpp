#include "stage/ui/MenuItem.h"

namespace stage {

RefPtr<MenuItem> MenuItem::create(Callback callback) {
    RefPtr<MenuItem> item = createNode<MenuItem>();
    if (item) {
        item->initWithCallback(std::move(callback));
    }
    return item;
}

bool MenuItem::initWithCallback(Callback callback) {
    callback_ = std::move(callback);
    setAnchorPoint({0.5f, 0.5f});
    return true;
}

void MenuItem::activate() {
    if (!enabled_ || !callback_) {
        return;
    }
    // The handler may remove the item's window and with it the item: keep both alive for the call.
    RefPtr<MenuItem> self(this);
    const Callback callback = callback_;
    callback(this);
}

void MenuItem::selected() {
    selected_ = true;
}

void MenuItem::unselected() {
    selected_ = false;
}

void MenuItem::setEnabled(bool enabled) {
    enabled_ = enabled;
}

} // namespace stage
