/*
 * Cycles through a list of menu items, with only the current one attached as a child. Activation
 * moves to the next item and then runs the toggle's own callback; the inner items' callbacks are
 * not called here.
 */
#include "stage/ui/MenuItemToggle.h"

#include <nlohmann/json.hpp>

namespace stage {

RefPtr<MenuItemToggle> MenuItemToggle::create(std::vector<RefPtr<MenuItem>> items, Callback callback) {
    if (items.empty()) {
        return nullptr;
    }
    // Later code uses the entries unchecked, so one null refuses the whole list.
    for (const auto& item : items) {
        if (!item) {
            return nullptr;
        }
    }
    RefPtr<MenuItemToggle> toggle = createNode<MenuItemToggle>();
    if (!toggle || !toggle->initWithCallback(std::move(callback))) {
        return nullptr;
    }
    toggle->items_ = std::move(items);
    toggle->index_ = 0;
    toggle->attachSelected();
    return toggle;
}

void MenuItemToggle::setSelectedIndex(std::size_t index) {
    if (index >= items_.size() || index == index_) {
        return;
    }
    // Kept (not cleaned up): the item comes back when the toggle cycles round.
    removeChild(items_[index_].get(), false);
    // Changed between the two steps: the removal needs the old index, attachSelected the new one.
    index_ = index;
    attachSelected();
}

void MenuItemToggle::attachSelected() {
    MenuItem* item = items_[index_].get();
    item->setAnchorPoint({0, 0});
    item->setPosition(0, 0);
    addChild(items_[index_]);
    setContentSize(item->getContentSize());
}

void MenuItemToggle::activate() {
    if (!isEnabled()) {
        return;
    }
    // With three items the index runs 0, 1, 2, 0. It moves before the callback, so the handler
    // sees the new choice, and it moves even when no callback is set.
    setSelectedIndex((index_ + 1) % items_.size());
    MenuItem::activate();
}

void MenuItemToggle::selected() {
    MenuItem::selected();
    getSelectedItem()->selected();
}

void MenuItemToggle::unselected() {
    MenuItem::unselected();
    getSelectedItem()->unselected();
}

void MenuItemToggle::setEnabled(bool enabled) {
    MenuItem::setEnabled(enabled);
    // Detached items are updated too, so each has the right look when its turn comes.
    for (const auto& item : items_) {
        item->setEnabled(enabled);
    }
}

void MenuItemToggle::dumpExtra(nlohmann::json& out) const {
    if (MenuItem* item = getSelectedItem()) {
        item->dumpExtra(out);
    }
}

} // namespace stage
