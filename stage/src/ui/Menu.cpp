#include "stage/ui/Menu.h"

#include "stage/scene/Director.h"
#include "stage/scene/EventDispatcher.h"

namespace stage {

namespace {
// An item counts only when it and every ancestor up to the menu are visible.
bool shown(const Node* item, const Node* menu) {
    for (const Node* n = item; n && n != menu; n = n->getParent()) {
        if (!n->isVisible()) {
            return false;
        }
    }
    return true;
}

// The menu and every ancestor are visible: a hidden menu is not on the screen, whatever its items say.
bool onScreen(const Node* menu) {
    for (const Node* n = menu; n; n = n->getParent()) {
        if (!n->isVisible()) {
            return false;
        }
    }
    return true;
}
} // namespace

RefPtr<Menu> Menu::createWithArray(const std::vector<RefPtr<MenuItem>>& items) {
    RefPtr<Menu> menu = createNode<Menu>();
    if (!menu) {
        return nullptr;
    }
    for (const auto& item : items) {
        if (item) {
            menu->addChild(item);
        }
    }
    return menu;
}

bool Menu::init() {
    if (!Node::init()) {
        return false;
    }
    const Size win = Director::getInstance()->getWinSize();
    setIgnoreAnchorPointForPosition(true);
    setAnchorPoint({0.5f, 0.5f});
    setContentSize(win);
    setPosition(win.width / 2, win.height / 2);

    listener_ = EventListenerTouchOneByOne::create();
    listener_->setSwallowTouches(true);
    listener_->onTouchBegan = [this](Touch* t) { return touchBegan(t); };
    listener_->onTouchMoved = [this](Touch* t) { touchMoved(t); };
    listener_->onTouchEnded = [this](Touch* t) { touchEnded(t); };
    listener_->onTouchCancelled = [this](Touch* t) { touchCancelled(t); };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener_, this);
    return true;
}

MenuItem* Menu::itemAt(Vec2 location) const {
    const std::optional<Vec2> local = hitPointInNodeSpace(location);
    if (!local) {
        return nullptr;
    }
    // Front first: the item drawn last wins where items overlap.
    const auto& children = getChildren();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        auto* item = dynamic_cast<MenuItem*>(it->get());
        if (item && item->isEnabled() && shown(item, this) && item->rect().containsPoint(*local)) {
            return item;
        }
    }
    return nullptr;
}

const Node* Menu::touchTargetAt(Vec2 worldPoint) const {
    return enabled_ ? itemAt(worldPoint) : nullptr;
}

bool Menu::touchBegan(Touch* touch) {
    if (!enabled_ || pressed_ || !isRunning() || !onScreen(this)) {
        return false;
    }
    MenuItem* item = itemAt(touch->getLocation());
    if (!item) {
        return false;
    }
    pressed_ = item;
    item->selected();
    return true;
}

void Menu::touchMoved(Touch* touch) {
    if (!pressed_) {
        return;
    }
    // Sliding off shows the normal look, sliding back the pressed one; no other item takes over.
    const bool over = onScreen(this) && itemAt(touch->getLocation()) == pressed_.get();
    if (over && !pressed_->isSelected()) {
        pressed_->selected();
    } else if (!over && pressed_->isSelected()) {
        pressed_->unselected();
    }
}

void Menu::touchEnded(Touch* touch) {
    if (!pressed_) {
        return;
    }
    RefPtr<Menu> self(this); // the handler may remove the menu's window
    RefPtr<MenuItem> item = pressed_;
    pressed_.reset();
    // Hidden while held (its window closed under the finger), the menu lets the press go unfired.
    const bool over = onScreen(this) && itemAt(touch->getLocation()) == item.get();
    item->unselected();
    if (over) {
        item->activate();
    }
}

void Menu::touchCancelled(Touch*) {
    releasePressed();
}

void Menu::releasePressed() {
    if (pressed_) {
        RefPtr<MenuItem> item = std::move(pressed_);
        item->unselected();
    }
}

void Menu::onExit() {
    releasePressed();
    Node::onExit();
}

} // namespace stage
