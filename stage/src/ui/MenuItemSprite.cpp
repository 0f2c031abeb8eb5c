/*
 * Shows a menu item as one of up to three pictures, all of them children of the item from creation
 * on. State changes go through MenuItem first, then showImages reads the flags and leaves one
 * picture visible.
 */
#include "stage/ui/MenuItemSprite.h"

#include <nlohmann/json.hpp>

namespace stage {

namespace {
// Pictures sit in the item's box by their bottom-left corner, whatever anchor they came with.
Node* adopt(MenuItem& item, const RefPtr<Node>& image) {
    // The pressed and disabled pictures are optional; a missing one is stored as null.
    if (!image) {
        return nullptr;
    }
    image->setAnchorPoint({0, 0});
    image->setPosition(0, 0);
    item.addChild(image);
    return image.get();
}
} // namespace

RefPtr<MenuItemSprite> MenuItemSprite::create(RefPtr<Node> normal, RefPtr<Node> pressed,
                                              RefPtr<Node> disabled, Callback callback) {
    if (!normal) {
        return nullptr;
    }
    RefPtr<MenuItemSprite> item = createNode<MenuItemSprite>();
    if (!item || !item->initWithCallback(std::move(callback))) {
        return nullptr;
    }
    item->normal_ = adopt(*item, normal);
    item->pressed_ = adopt(*item, pressed);
    item->disabled_ = adopt(*item, disabled);
    // The normal picture alone sets the item's box, so a larger pressed picture does not widen it.
    item->setContentSize(normal->getContentSize());
    item->showImages();
    return item;
}

void MenuItemSprite::showImages() {
    Node* shown = normal_;
    // Tested before the press: an item that is held and then disabled, with no disabled picture,
    // shows the normal one and not the pressed one.
    if (!isEnabled()) {
        shown = disabled_ ? disabled_ : normal_;
    } else if (isSelected() && pressed_) {
        shown = pressed_;
    }
    for (Node* n : {normal_, pressed_, disabled_}) {
        if (n) {
            n->setVisible(n == shown);
        }
    }
}

void MenuItemSprite::selected() {
    MenuItem::selected();
    showImages();
}

void MenuItemSprite::unselected() {
    MenuItem::unselected();
    showImages();
}

void MenuItemSprite::setEnabled(bool enabled) {
    MenuItem::setEnabled(enabled);
    showImages();
}

void MenuItemSprite::dumpExtra(nlohmann::json& out) const {
    if (normal_) {
        // A scratch object keeps the picture's other entries out of the item's dump; it stays null
        // if the picture writes nothing, and contains() is then false.
        nlohmann::json inner;
        normal_->dumpExtra(inner);
        if (inner.contains("frame")) {
            out["frame"] = inner["frame"];
        }
    }
}

} // namespace stage
