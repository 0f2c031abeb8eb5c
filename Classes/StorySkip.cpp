/*
 * Builds the button that leaves a story and works out its place afresh from the Director's current
 * areas on every placing, so placing can be repeated on the same menu whenever the screen changes.
 */
#include "StorySkip.h"

#include <algorithm>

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
    // Anchored by its bottom right corner: the placing below treats x as the right edge and y as
    // the bottom edge.
    item->setAnchorPoint({1, 0});
    auto menu = Menu::create(item);
    placeSkipButton(*menu);
    return menu;
}

void placeSkipButton(Menu& menu) {
    const Director* director = Director::getInstance();
    const float visibleWidth = director->getVisibleSize().width;
    float x = 0.99f * director->getWinSize().width - director->getVisibleOrigin().x;
    // A visible width of 350 gives 30 + 50 = 80 points above the bottom edge.
    float y = director->getVisibleOrigin().y + 30 + 50 * (visibleWidth / 350);
    // Never under a notch or a gesture bar: the button is the way out of the story.
    const Rect safe = director->getSafeRect();
    if (const Node* item = skipItemOf(&menu)) {
        const Size size = item->getBoundingBox().size;
        // The left limit is applied last, so on a very narrow safe area the button's left edge
        // wins over the right margin.
        x = std::max(std::min(x, safe.maxX() - windowstyle::kReachMargin), safe.minX() + size.width);
        y = std::min(std::max(y, safe.minY() + windowstyle::kReachMargin), safe.maxY() - size.height);
    }
    menu.setPosition(x, y);
}

const Node* skipItemOf(const Menu* menu) {
    return menu && !menu->getChildren().empty() ? menu->getChildren().front().get() : nullptr;
}
