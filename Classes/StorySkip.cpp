#include "StorySkip.h"

#include "WindowStyle.h"
#include "stage/scene/Director.h"
#include "stage/text/Label.h"
#include "stage/ui/MenuItemLabel.h"

using namespace stage;

RefPtr<Menu> makeSkipButton(std::function<void()> onSkip) {
    auto label =
        Label::createWithTTF("SKIP", windowstyle::kFont, 32, {}, TextHAlign::Center, TextVAlign::Top);
    if (!label) {
        return nullptr;
    }
    label->setTextColor({255, 255, 255, 255});
    label->enableOutline({0, 0, 0, 255}, 5);
    auto item = MenuItemLabel::create(label, [onSkip = std::move(onSkip)](Ref*) { onSkip(); });
    item->setAnchorPoint({1, 0});
    auto menu = Menu::create(item);
    const Director* director = Director::getInstance();
    const float visibleWidth = director->getVisibleSize().width;
    menu->setPosition(0.99f * director->getWinSize().width - director->getVisibleOrigin().x,
                      director->getVisibleOrigin().y + 30 + 50 * (visibleWidth / 350));
    return menu;
}
