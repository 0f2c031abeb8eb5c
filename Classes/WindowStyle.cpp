/*
 * Makes the framed cards and buttons of the windows, and fits a finished window to the screen
 * before it pops up. Fitting measures what the window really draws by walking its visible nodes,
 * then scales and moves the window as a whole, so its contents keep their layout. The pop-up takes
 * the scale it finds as its goal, so a window has to be filled first, fitted next and popped up
 * last.
 */
#include "WindowStyle.h"

#include <algorithm>
#include <vector>

#include "stage/actions/ActionInstant.h"
#include "stage/actions/ActionInterval.h"
#include "stage/scene/Director.h"
#include "stage/scene/Sprite.h"
#include "stage/text/Label.h"
#include "stage/ui/Menu.h"

using namespace stage;

namespace windowstyle {

RefPtr<MenuItemSprite> frameButton(const std::string& frame, MenuItem::Callback callback) {
    // Two sprites of the same frame, because a node has only one parent and cannot serve as both
    // pictures.
    return MenuItemSprite::create(Sprite::createWithSpriteFrameName(frame),
                                  Sprite::createWithSpriteFrameName(frame), std::move(callback));
}

RefPtr<Scale9Sprite> windowFrame(Size size, Vec2 position) {
    // The stretched middle starts at 30 and is 30 wide, which leaves borders of 30 and 40 in the
    // 100-wide picture.
    auto frame = Scale9Sprite::create("frame.png", Rect(0, 0, 100, 100), Rect(30, 30, 30, 30));
    if (frame) {
        frame->setContentSize(size);
        frame->setPosition(position);
    }
    return frame;
}

// Works on the button's centre, then turns the result back into the anchor's position. With a
// visible width of 360 from 0, a button 80 wide anchored at its middle and asked for at x = 350 is
// held between 46 and 314, so it lands at 314 with its right edge at 354.
Vec2 withinReach(Vec2 position, Size size, Vec2 anchor) {
    const Director* director = Director::getInstance();
    const Vec2 origin = director->getVisibleOrigin();
    const Size visible = director->getVisibleSize();
    auto clamp = [](float at, float half, float low, float high) {
        // A button wider than the screen keeps its middle on the screen's middle.
        if (high - low < 2 * half) {
            return (low + high) / 2;
        }
        // std::clamp is undefined when its limits cross; the case above catches that.
        return std::clamp(at, low + half, high - half);
    };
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
    menu->setPosition(position);
    parent->addChild(menu);
    // The menu keeps the button alive, so this plain pointer is good only while the button stays
    // in it.
    return item.get();
}

namespace {
// Joins the boxes of a node and its descendants, each carried into the space that `toSpace` leads
// to from the world. A hidden node ends the walk for its whole branch.
void growBox(const Node& node, const AffineTransform& toSpace, bool& any, Rect& box) {
    if (!node.isVisible()) {
        return;
    }
    const bool drawn = dynamic_cast<const Sprite*>(&node) || dynamic_cast<const Label*>(&node) ||
                       dynamic_cast<const Scale9Sprite*>(&node);
    const Size size = node.getContentSize();
    if (drawn && size.width > 0 && size.height > 0) {
        const Rect r = (toSpace * node.nodeToWorldTransform()).applyToBox(Rect(0, 0, size.width, size.height));
        // The first box is taken as it is: joined to the empty starting box, it would stretch the
        // result to the origin.
        if (!any) {
            box = r;
            any = true;
        } else {
            const float minX = std::min(box.minX(), r.minX()), minY = std::min(box.minY(), r.minY());
            const float maxX = std::max(box.maxX(), r.maxX()), maxY = std::max(box.maxY(), r.maxY());
            box = Rect(minX, minY, maxX - minX, maxY - minY);
        }
        // A nine-slice's corner sprites lie inside its own box.
        if (dynamic_cast<const Scale9Sprite*>(&node)) {
            return;
        }
    }
    for (const auto& child : node.getChildren()) {
        growBox(*child, toSpace, any, box);
    }
}
} // namespace

Rect drawnBox(const Node& node) {
    bool any = false;
    Rect box;
    // In the parent's space: a scene that a transition scales must not change a window's fit.
    const Node* parent = node.getParent();
    growBox(node, parent ? parent->worldToNodeTransform() : AffineTransform::identity(), any, box);
    return box;
}

float fitWindow(Node& window) {
    // The negative size counts as an empty area and so selects the safe area.
    return fitWindow(window, Rect(0, 0, -1, -1));
}

float fitWindow(Node& window, Rect within) {
    const Director* director = Director::getInstance();
    const Rect visible = director->getVisibleRect();
    const Vec2 centre{visible.minX() + visible.size.width / 2, visible.minY() + visible.size.height / 2};
    const Rect safe = within.size.width > 0 && within.size.height > 0 ? within : director->getSafeRect();
    // The floor of 1 point keeps the scale below above zero on a tiny area.
    const Rect area(safe.minX() + kWindowMargin, safe.minY() + kWindowMargin,
                    std::max(1.0f, safe.size.width - 2 * kWindowMargin),
                    std::max(1.0f, safe.size.height - 2 * kWindowMargin));
    // Measured at full size where it stands unmoved.
    window.setScale(1);
    // Undoes an earlier fit, so that fitting again after a change of screen does not build on the
    // old result.
    window.setPosition(0, 0);
    window.setAnchorPoint({0.5f, 0.5f});
    const Rect box = drawnBox(window);
    float scale = 1;
    // The tighter side decides for both. A box 400 wide in an area 348 wide gives 0.87; if the
    // height asks for 0.8, the scale is 0.8.
    if (box.size.width > area.size.width) {
        scale = std::min(scale, area.size.width / box.size.width);
    }
    if (box.size.height > area.size.height) {
        scale = std::min(scale, area.size.height / box.size.height);
    }
    // The box once scaled about the centre, and how far it must still move to lie in the area.
    const float minX = centre.x + (box.minX() - centre.x) * scale, maxX = centre.x + (box.maxX() - centre.x) * scale;
    const float minY = centre.y + (box.minY() - centre.y) * scale, maxY = centre.y + (box.maxY() - centre.y) * scale;
    // Moves the box in from the side it sticks out of, but by no more than the room free on the
    // other side. A box from 2 to 300 in an area from 6 to 354 moves by min(4, 54) = 4.
    const auto shift = [](float low, float high, float areaLow, float areaHigh) {
        if (low < areaLow) {
            return std::min(areaLow - low, std::max(0.0f, areaHigh - high));
        }
        if (high > areaHigh) {
            return -std::min(high - areaHigh, std::max(0.0f, low - areaLow));
        }
        return 0.0f;
    };
    const Vec2 offset{shift(minX, maxX, area.minX(), area.maxX()), shift(minY, maxY, area.minY(), area.maxY())};
    // A layer scales about its anchor: put that on the centre.
    const Size content = window.getContentSize();
    // Without a content size the anchor fractions would divide by zero, so such a window is scaled
    // but not moved.
    if (content.width > 0 && content.height > 0 && (scale != 1 || offset.x != 0 || offset.y != 0)) {
        window.setAnchorPoint({centre.x / content.width, centre.y / content.height});
        const Vec2 anchor = window.getAnchorPointInPoints();
        // With the anchor ignored for the position, the anchor point lands on position + anchor.
        if (window.isIgnoreAnchorPointForPosition()) {
            window.setPosition(offset.x + centre.x - anchor.x, offset.y + centre.y - anchor.y);
        } else {
            window.setPosition(offset.x + centre.x, offset.y + centre.y);
        }
    }
    window.setScale(scale);
    return scale;
}

void popUp(Node* window, std::function<void()> dim, RefPtr<FiniteTimeAction> afterwards) {
    // Read before the scale drops to 0. Fitting the window after this call would not last, as the
    // growth still ends at the scale read here.
    const float full = window->getScale();
    std::vector<RefPtr<FiniteTimeAction>> steps{DelayTime::create(1.0f), CallFunc::create(std::move(dim)),
                                                ScaleTo::create(0.2f, full)};
    if (afterwards) {
        steps.push_back(std::move(afterwards));
    }
    // Hidden at once, for the second of delay before the dimming.
    window->setScale(0);
    window->runAction(Sequence::createWithActions(std::move(steps)));
}

} // namespace windowstyle
