#include "WindowStyle.h"

#include <vector>

#include "stage/actions/ActionInstant.h"
#include "stage/actions/ActionInterval.h"
#include "stage/scene/Sprite.h"
#include "stage/ui/Menu.h"

using namespace stage;

namespace windowstyle {

RefPtr<MenuItemSprite> frameButton(const std::string& frame, MenuItem::Callback callback) {
    return MenuItemSprite::create(Sprite::createWithSpriteFrameName(frame),
                                  Sprite::createWithSpriteFrameName(frame), std::move(callback));
}

RefPtr<Scale9Sprite> windowFrame(Size size, Vec2 position) {
    auto frame = Scale9Sprite::create("frame.png", Rect(0, 0, 100, 100), Rect(30, 30, 30, 30));
    if (frame) {
        frame->setContentSize(size);
        frame->setPosition(position);
    }
    return frame;
}

MenuItemSprite* addFrameButton(Node* parent, const std::string& frame, Vec2 position,
                               MenuItem::Callback callback) {
    auto item = frameButton(frame, std::move(callback));
    if (!item) {
        return nullptr;
    }
    auto menu = Menu::create(item);
    menu->setPosition(position);
    parent->addChild(menu);
    return item.get();
}

void popUp(Node* window, std::function<void()> dim, RefPtr<FiniteTimeAction> afterwards) {
    std::vector<RefPtr<FiniteTimeAction>> steps{DelayTime::create(1.0f), CallFunc::create(std::move(dim)),
                                                ScaleTo::create(0.2f, 1.0f)};
    if (afterwards) {
        steps.push_back(std::move(afterwards));
    }
    window->setScale(0);
    window->runAction(Sequence::createWithActions(std::move(steps)));
}

} // namespace windowstyle
