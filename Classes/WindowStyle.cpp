/*
 * Builds the shared window parts and places them. addFrameButton makes a button, has withinReach
 * correct its position, and hands it to the parent in a menu; popUp animates a window that already
 * exists. Missing pictures come back as null, so callers have to check.
 */
#include "WindowStyle.h"

#include <algorithm>
#include <vector>

#include "stage/actions/ActionInstant.h"
#include "stage/actions/ActionInterval.h"
#include "stage/scene/Director.h"
#include "stage/scene/Sprite.h"
#include "stage/ui/Menu.h"

using namespace stage;

namespace windowstyle {

RefPtr<MenuItemSprite> frameButton(const std::string& frame, MenuItem::Callback callback) {
    // Each of the two states gets a sprite of its own, though both show the same frame.
    return MenuItemSprite::create(Sprite::createWithSpriteFrameName(frame),
                                  Sprite::createWithSpriteFrameName(frame), std::move(callback));
}

RefPtr<Scale9Sprite> windowFrame(Size size, Vec2 position) {
    // The 30 by 30 area starting at (30, 30) stretches; the borders beside it, 30 wide on the left
    // and 40 on the right, keep their width.
    auto frame = Scale9Sprite::create("frame.png", Rect(0, 0, 100, 100), Rect(30, 30, 30, 30));
    if (frame) {
        frame->setContentSize(size);
        frame->setPosition(position);
    }
    return frame;
}

Vec2 withinReach(Vec2 position, Size size, Vec2 anchor) {
    const Director* director = Director::getInstance();
    const Vec2 origin = director->getVisibleOrigin();
    const Size visible = director->getVisibleSize();
    auto clamp = [](float at, float half, float low, float high) {
        // A button wider than the screen keeps its middle on the screen's middle.
        if (high - low < 2 * half) {
            return (low + high) / 2;
        }
        return std::clamp(at, low + half, high - half);
    };
    // From the anchor point to the button's middle, where the clamping is done; the return takes
    // it off again. With anchor x 1, width 100 and a visible range of 0 to 320, position 318 has
    // its middle at 268, which is clamped to 264 and gives 314.
    const Vec2 offset{(0.5f - anchor.x) * size.width, (0.5f - anchor.y) * size.height};
    const float x = clamp(position.x + offset.x, size.width / 2, origin.x + kReachMargin,
                          origin.x + visible.width - kReachMargin);
    const float y = clamp(position.y + offset.y, size.height / 2, origin.y + kReachMargin,
                          origin.y + visible.height - kReachMargin);
    return {x - offset.x, y - offset.y};
}

MenuItemSprite* addFrameButton(Node* parent, const std::string& frame, Vec2 position,
                               MenuItem::Callback callback) {
    auto item = frameButton(frame, std::move(callback));
    if (!item) {
        return nullptr;
    }
    auto menu = Menu::create(item);
    menu->setPosition(withinReach(position, item->getContentSize()));
    parent->addChild(menu);
    // The pointer does not own the button: it is good only while the menu under the parent keeps
    // the item.
    return item.get();
}

void popUp(Node* window, std::function<void()> dim, RefPtr<FiniteTimeAction> afterwards) {
    std::vector<RefPtr<FiniteTimeAction>> steps{DelayTime::create(1.0f), CallFunc::create(std::move(dim)),
                                                ScaleTo::create(0.2f, 1.0f)};
    // A null action must not enter the sequence.
    if (afterwards) {
        steps.push_back(std::move(afterwards));
    }
    // Zero scale hides the window through the one-second delay, until ScaleTo grows it.
    window->setScale(0);
    window->runAction(Sequence::createWithActions(std::move(steps)));
}

} // namespace windowstyle
