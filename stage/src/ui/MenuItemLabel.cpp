/*
 * Draws a menu item as a text label that is tinted by state. Each state setter lets MenuItem store
 * the flag first, because refreshLook reads the flags back to pick the colour.
 */
#include "stage/ui/MenuItemLabel.h"

#include <nlohmann/json.hpp>

namespace stage {

namespace {
constexpr Color3B kDisabled{126, 126, 126};
}

RefPtr<MenuItemLabel> MenuItemLabel::create(RefPtr<Label> label, Callback callback) {
    if (!label) {
        return nullptr;
    }
    RefPtr<MenuItemLabel> item = createNode<MenuItemLabel>();
    if (!item || !item->initWithCallback(std::move(callback))) {
        return nullptr;
    }
    label->setAnchorPoint({0, 0});
    label->setPosition(0, 0);
    // Read once, here: a colour set on the label later is replaced at the next state change.
    item->normalColor_ = label->getColor();
    item->addChild(label);
    item->label_ = label.get();
    item->setContentSize(label->getContentSize());
    return item;
}

void MenuItemLabel::setString(const std::string& text) {
    label_->setString(text);
    // Without this the item would keep the box of its old text.
    setContentSize(label_->getContentSize());
}

// Disabled wins over pressed, so an item disabled while held greys at once and stays grey when
// unselected() follows.
void MenuItemLabel::refreshLook() {
    if (!isEnabled()) {
        label_->setColor(kDisabled);
    } else if (isSelected()) {
        label_->setColor(Color3B::gray());
    } else {
        label_->setColor(normalColor_);
    }
}

void MenuItemLabel::selected() {
    MenuItem::selected();
    refreshLook();
}

void MenuItemLabel::unselected() {
    MenuItem::unselected();
    refreshLook();
}

void MenuItemLabel::setEnabled(bool enabled) {
    MenuItem::setEnabled(enabled);
    refreshLook();
}

void MenuItemLabel::dumpExtra(nlohmann::json& out) const {
    out["text"] = label_->getString();
}

} // namespace stage
