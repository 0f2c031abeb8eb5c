#include "PlaceholderIconAds.h"

#include <algorithm>

#include "stage/scene/Director.h"
#include "stage/scene/Node.h"
#include "stage/scene/Sprite.h"

namespace usagi {

namespace {

constexpr int kCenterTag = 1;
constexpr int kTopTag = 2;

constexpr stage::Color3B kBorder{88, 88, 96};
constexpr stage::Color3B kCard{236, 236, 240};
constexpr stage::Color3B kCenterPicture{132, 176, 224};
constexpr stage::Color3B kTopPicture{224, 164, 132};

stage::RefPtr<stage::Sprite> box(stage::Rect rect, stage::Color3B colour) {
    auto sprite = stage::Sprite::create();
    sprite->setTextureRect(stage::Rect(0, 0, rect.size.width, rect.size.height));
    sprite->setColor(colour);
    sprite->setAnchorPoint({0, 0});
    sprite->setPosition(rect.origin);
    return sprite;
}

/// A card with a border, a square picture at the top and two grey title lines under it, the way an
/// icon ad looks; (0, 0) is its bottom left corner.
stage::RefPtr<stage::Node> placeholder(float width, float height, stage::Color3B pictureColour) {
    auto icon = stage::Node::create();
    icon->setContentSize({width, height});
    icon->setAnchorPoint({0, 0});
    icon->addChild(box({0, 0, width, height}, kBorder));
    icon->addChild(box({3, 3, width - 6, height - 6}, kCard));
    const float side = std::min(width, height) * 0.6f;
    icon->addChild(box({(width - side) / 2, height - 8 - side, side, side}, pictureColour));
    const float line = (height - 8 - side) / 5;
    icon->addChild(box({width * 0.2f, line * 2.5f, width * 0.6f, line}, kBorder));
    icon->addChild(box({width * 0.3f, line, width * 0.4f, line}, kBorder));
    return icon;
}

} // namespace

PlaceholderIconAds::PlaceholderIconAds() : root_(stage::Node::create()) {
    for (const int tagValue : {kCenterTag, kTopTag}) {
        auto set = stage::Node::create();
        set->setVisible(false);
        root_->addChild(set, tagValue, tagValue);
    }
}

PlaceholderIconAds::~PlaceholderIconAds() {
    stage::Director* director = stage::Director::getInstance();
    if (director->getOverlayNode() == root_.get()) {
        director->setOverlayNode(nullptr);
    }
}

stage::Node* PlaceholderIconAds::setNode(IconSet set) const {
    return root_->getChildByTag(set == IconSet::Center ? kCenterTag : kTopTag);
}

void PlaceholderIconAds::attach() {
    stage::Director* director = stage::Director::getInstance();
    if (director->getOverlayNode() != root_.get()) {
        director->setOverlayNode(root_);
    }
}

void PlaceholderIconAds::createLoader(IconSet set, const std::string&, const std::string&) {
    stage::Node* node = setNode(set);
    node->removeAllChildrenWithCleanup(true);
    node->setVisible(false);
    attach();
}

void PlaceholderIconAds::createView(IconSet set, stage::Vec2 position) {
    const bool centre = set == IconSet::Center;
    const float width = centre ? kCenterIconWidth : kTopIconSize;
    const float height = centre ? kCenterIconHeight : kTopIconSize;
    auto icon = placeholder(width, height, centre ? kCenterPicture : kTopPicture);
    icon->setPosition(position.x, position.y - height);
    stage::Node* node = setNode(set);
    node->addChild(icon);
    // A new view shows at once, as a real one would; the game hides the ones it wants hidden.
    node->setVisible(true);
    attach();
}

void PlaceholderIconAds::load(IconSet) {}

void PlaceholderIconAds::setShown(IconSet set, bool shown) {
    setNode(set)->setVisible(shown);
    attach();
}

void PlaceholderIconAds::setPaused(IconSet, bool) {}

} // namespace usagi
