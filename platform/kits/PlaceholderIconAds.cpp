#include "PlaceholderIconAds.h"

#include <algorithm>

#include "stage/scene/Director.h"
#include "stage/scene/Node.h"
#include "stage/scene/Sprite.h"

namespace usagi {

namespace {

constexpr int kCenterTag = 1;
constexpr int kTopTag = 2;

// The game's own colours: the brown of its outlines, the cream of its windows with their shade, and
// the pink of its headers.
constexpr stage::Color3B kOutline{88, 61, 27};
constexpr stage::Color3B kCream{255, 246, 227};
constexpr stage::Color3B kShade{232, 211, 176};
constexpr stage::Color3B kPink{255, 176, 196};

stage::RefPtr<stage::Sprite> box(stage::Rect rect, stage::Color3B colour) {
    auto sprite = stage::Sprite::create();
    sprite->setTextureRect(stage::Rect(0, 0, rect.size.width, rect.size.height));
    sprite->setColor(colour);
    sprite->setAnchorPoint({0, 0});
    sprite->setPosition(rect.origin);
    return sprite;
}

/// A card of the game's windows: a shade under it, a brown border and a cream face; (0, 0) is its
/// bottom left corner. The picture area is the square at its top, returned in `picture`.
stage::RefPtr<stage::Node> card(float width, float height, stage::Rect& picture) {
    auto icon = stage::Node::create();
    icon->setContentSize({width, height});
    icon->setAnchorPoint({0, 0});
    icon->addChild(box({2, -4, width - 2, height - 2}, kShade));
    icon->addChild(box({0, 0, width, height}, kOutline));
    icon->addChild(box({3, 3, width - 6, height - 6}, kCream));
    const float side = std::min(width, height) - 34;
    picture = stage::Rect((width - side) / 2, height - 8 - side, side, side);
    return icon;
}

/// The card of one of the maker's apps: its picture fitted into the picture area, and the pink bar
/// under it; null when the picture does not load.
stage::RefPtr<stage::Node> appCard(float width, float height, const std::string& file) {
    auto art = stage::Sprite::create(file);
    if (!art || art->getContentSize().width <= 0 || art->getContentSize().height <= 0) {
        return nullptr;
    }
    stage::Rect picture;
    auto icon = card(width, height, picture);
    // Fitted whole, the picture's own shape kept, centred on the picture area.
    const stage::Size size = art->getContentSize();
    const float fit = std::min((picture.size.width + 16) / size.width, picture.size.height / size.height);
    const float w = size.width * fit, h = size.height * fit;
    const float x = picture.origin.x + picture.size.width / 2 - w / 2;
    const float y = picture.origin.y + picture.size.height / 2 - h / 2;
    icon->addChild(box({x - 2, y - 2, w + 4, h + 4}, kOutline));
    art->setAnchorPoint({0, 0});
    art->setPosition(x, y);
    art->setScale(fit);
    icon->addChild(art);
    const float bar = std::max(4.0f, (y - 5) / 3);
    icon->addChild(box({width * 0.25f, (y - 2 - bar) / 2, width * 0.5f, bar}, kPink));
    return icon;
}

} // namespace

PlaceholderIconAds::PlaceholderIconAds() : root_(stage::Node::create()) {
    for (const int tagValue : {kCenterTag, kTopTag}) {
        auto set = stage::Node::create();
        set->setVisible(false);
        root_->addChild(set, tagValue, tagValue);
        sets_[tagValue == kCenterTag ? 0 : 1] = set;
    }
}

PlaceholderIconAds::~PlaceholderIconAds() {
    stage::Director* director = stage::Director::getInstance();
    if (director->getOverlayNode() == root_.get()) {
        director->setOverlayNode(nullptr);
    }
    // A set the game put among its nodes leaves with the back end.
    for (const auto& set : sets_) {
        if (set->getParent() && set->getParent() != root_.get()) {
            set->removeFromParentAndCleanup(false);
        }
    }
}

stage::Node* PlaceholderIconAds::setNode(IconSet set) const {
    return sets_[set == IconSet::Center ? 0 : 1].get();
}

void PlaceholderIconAds::setLayer(IconSet set, stage::Node* parent, int z) {
    const stage::RefPtr<stage::Node> node(setNode(set));
    stage::Node* host = parent ? parent : root_.get();
    if (node->getParent() == host) {
        return;
    }
    if (node->getParent()) {
        node->removeFromParentAndCleanup(false);
    }
    // Among the game's nodes without a tag, which there means something of the game's own.
    const int own = set == IconSet::Center ? kCenterTag : kTopTag;
    host->addChild(node, parent ? z : own, parent ? -1 : own);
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
    node->setScale(1);
    node->setPosition(0, 0);
    (set == IconSet::Center ? centerViews_ : topViews_).clear();
    attach();
}

void PlaceholderIconAds::createView(IconSet set, stage::Vec2 position) {
    stage::Node* node = setNode(set);
    if (set == IconSet::Center) {
        centerViews_.push_back(position);
        fillCenterViews();
    } else {
        topViews_.push_back(position);
        fillTopViews();
    }
    // A new view shows at once, as a real one would; the game hides the ones it wants hidden.
    node->setVisible(true);
    attach();
}

void PlaceholderIconAds::fillCenterViews() {
    fillViews(IconSet::Center, centerViews_, kCenterIconWidth, kCenterIconHeight);
}

void PlaceholderIconAds::fillTopViews() {
    fillViews(IconSet::Top, topViews_, kTopIconSize, kTopIconSize);
}

void PlaceholderIconAds::fillViews(IconSet set, const std::vector<stage::Vec2>& views, float width, float height) {
    stage::Node* node = setNode(set);
    node->removeAllChildrenWithCleanup(true);
    const std::vector<std::string> pictures = houseApps_ ? houseApps_() : std::vector<std::string>{};
    size_t next = 0;
    for (const stage::Vec2& position : views) {
        stage::RefPtr<stage::Node> icon;
        // Each view its own app while there are apps left; a view without one shows nothing, as a
        // network's view with no ad to show would.
        while (!icon && next < pictures.size()) {
            icon = appCard(width, height, pictures[next++]);
        }
        if (icon) {
            icon->setPosition(position.x, position.y - height);
            node->addChild(icon);
        }
    }
}

void PlaceholderIconAds::load(IconSet) {}

void PlaceholderIconAds::setShown(IconSet set, bool shown) {
    if (shown) {
        set == IconSet::Center ? fillCenterViews() : fillTopViews();
    }
    setNode(set)->setVisible(shown);
    attach();
}

void PlaceholderIconAds::setPaused(IconSet, bool) {}

void PlaceholderIconAds::setPlacement(IconSet set, float scale, stage::Vec2 offset) {
    stage::Node* node = setNode(set);
    node->setScale(scale);
    node->setPosition(offset);
}

} // namespace usagi
