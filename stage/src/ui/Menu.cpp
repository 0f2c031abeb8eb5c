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
    if (!enabled_ || pressed_ || !isRunning()) {
        return false;
    }
    for (const Node* n = this; n; n = n->getParent()) {
        if (!n->isVisible()) {
            return false;
        }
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
    const bool over = itemAt(touch->getLocation()) == pressed_.get();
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
    const bool over = itemAt(touch->getLocation()) == item.get();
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

void Menu::alignItemsHorizontallyWithPadding(float padding) {
    float width = -padding;
    for (const auto& child : getChildren()) {
        width += child->getContentSize().width * child->getScaleX() + padding;
    }
    float x = -width / 2;
    for (const auto& child : getChildren()) {
        const float w = child->getContentSize().width * child->getScaleX();
        child->setPosition(x + w * child->getAnchorPoint().x, 0);
        x += w + padding;
    }
}

void Menu::alignItemsVerticallyWithPadding(float padding) {
    float height = -padding;
    for (const auto& child : getChildren()) {
        height += child->getContentSize().height * child->getScaleY() + padding;
    }
    float y = height / 2;
    for (const auto& child : getChildren()) {
        const float h = child->getContentSize().height * child->getScaleY();
        child->setPosition(0, y - h * (1 - child->getAnchorPoint().y));
        y -= h + padding;
    }
}

} // namespace stage
