#include "stage/ui/PageView.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "stage/render/Renderer.h"
#include "stage/scene/Director.h"
#include "stage/scene/EventDispatcher.h"

namespace stage {

namespace {
// How far back the release speed looks; older samples say little about a flick.
constexpr float kFlickWindow = 0.1f;
} // namespace

RefPtr<PageView> PageView::create() {
    return createNode<PageView>();
}

bool PageView::init() {
    if (!Node::init()) {
        return false;
    }
    setAnchorPoint({0, 0});
    container_ = Node::create();
    container_->setAnchorPoint({0, 0});
    addChild(container_);

    listener_ = EventListenerTouchOneByOne::create();
    listener_->setSwallowTouches(true);
    listener_->setEnabled(false);
    listener_->onTouchBegan = [this](Touch* t) { return touchBegan(t); };
    listener_->onTouchMoved = [this](Touch* t) { touchMoved(t); };
    listener_->onTouchEnded = [this](Touch* t) { touchEnded(t); };
    listener_->onTouchCancelled = [this](Touch* t) { touchEnded(t); };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener_, this);
    scheduleUpdate();
    return true;
}

void PageView::setTouchEnabled(bool enabled) {
    touchEnabled_ = enabled;
    listener_->setEnabled(enabled);
}

void PageView::setContentSize(Size size) {
    Node::setContentSize(size);
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        pages_[i]->setContentSize(size);
        pages_[i]->setPosition(static_cast<float>(i) * size.width, 0);
    }
    placeContainer(scrolling_ ? container_->getPositionX() : offsetOf(current_));
}

void PageView::addPage(RefPtr<Node> page) {
    if (!page) {
        return;
    }
    const Size size = getContentSize();
    page->setIgnoreAnchorPointForPosition(true);
    page->setContentSize(size);
    page->setPosition(static_cast<float>(pages_.size()) * size.width, 0);
    pages_.push_back(page.get());
    container_->addChild(page);
    placeContainer(container_->getPositionX());
}

float PageView::offsetOf(std::size_t index) const {
    return -static_cast<float>(index) * getContentSize().width;
}

void PageView::placeContainer(float offset) {
    container_->setPosition(offset, 0);
    // A page shows while any of it lies inside the view; the rest are hidden, which spares their
    // drawing and keeps their buttons from being hit.
    const float width = getContentSize().width;
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        const float left = offset + static_cast<float>(i) * width;
        pages_[i]->setVisible(left < width - 0.5f && left + width > 0.5f);
    }
}

void PageView::setCurrentPageIndex(std::size_t index) {
    if (pages_.empty()) {
        return;
    }
    current_ = std::min(index, pages_.size() - 1);
    scrolling_ = false;
    placeContainer(offsetOf(current_));
}

void PageView::scrollToPage(std::size_t index) {
    if (pages_.empty()) {
        return;
    }
    startScroll(std::min(index, pages_.size() - 1));
}

void PageView::startScroll(std::size_t index) {
    current_ = index;
    scrollFrom_ = container_->getPositionX();
    scrollTo_ = offsetOf(index);
    scrollElapsed_ = 0;
    scrolling_ = true;
}

void PageView::update(float dt) {
    clock_ += dt;
    if (!scrolling_) {
        return;
    }
    scrollElapsed_ += dt;
    const float t = std::min(1.0f, scrollElapsed_ / kScrollSeconds);
    // Ease out: quick start, gentle arrival.
    const float eased = 1 - (1 - t) * (1 - t);
    placeContainer(scrollFrom_ + (scrollTo_ - scrollFrom_) * eased);
    if (t >= 1) {
        scrolling_ = false;
        if (callback_) {
            RefPtr<PageView> self(this); // the handler may close the page view's window
            const Callback callback = callback_;
            callback(this, static_cast<int>(EventType::Turning));
        }
    }
}

bool PageView::touchBegan(Touch* touch) {
    if (!touchEnabled_ || pages_.empty()) {
        return false;
    }
    const std::optional<Vec2> hit = hitPointInNodeSpace(touch->getLocation());
    if (!hit) {
        return false;
    }
    const Vec2 local = *hit;
    const Size s = getContentSize();
    if (local.x < 0 || local.y < 0 || local.x > s.width || local.y > s.height) {
        return false;
    }
    dragging_ = false;
    samples_.clear();
    samples_.push_back({clock_, localX(touch->getLocation())});
    return true;
}

float PageView::localX(Vec2 location) const {
    // A page view scaled down with its window moves its pages by the finger's way in its own points,
    // so the page stays under the finger.
    return worldToNodeTransform().apply(location).x;
}

void PageView::touchMoved(Touch* touch) {
    const float x = localX(touch->getLocation());
    samples_.push_back({clock_, x});
    // Only the last moments matter for the release speed.
    while (samples_.size() > 2 && samples_[1].time < clock_ - kFlickWindow) {
        samples_.erase(samples_.begin());
    }
    const float dx = x - localX(touch->getStartLocation());
    if (!dragging_ && std::fabs(dx) < dragThreshold_) {
        return;
    }
    if (!dragging_) {
        dragging_ = true;
        // The finger takes over from a running animation, from where the pages are now; the pages
        // follow it from the point where it passed the threshold, without a jump.
        scrolling_ = false;
        dragStartOffset_ = container_->getPositionX() - std::copysign(dragThreshold_, dx);
        dragStartPage_ = current_;
    }
    float offset = dragStartOffset_ + dx;
    // Past the first or last page the pages follow at half speed.
    const float first = 0, last = offsetOf(pages_.size() - 1);
    if (offset > first) {
        offset = first + (offset - first) / 2;
    } else if (offset < last) {
        offset = last + (offset - last) / 2;
    }
    placeContainer(offset);
}

float PageView::releaseSpeed(float x) const {
    for (const Sample& s : samples_) {
        if (s.time >= clock_ - kFlickWindow - 1e-4f && s.time < clock_) {
            return (x - s.x) / (clock_ - s.time);
        }
    }
    return 0;
}

void PageView::touchEnded(Touch* touch) {
    if (!dragging_) {
        return;
    }
    dragging_ = false;
    const float width = getContentSize().width;
    const auto lastPage = static_cast<float>(pages_.size() - 1);
    const auto start = static_cast<float>(dragStartPage_);
    // Where the pages stand, in pages; a flick goes on to the next page boundary in its direction
    // (at most one page from where the drag began), else the pages settle on the nearest one.
    const float at = -container_->getPositionX() / width;
    const float speed = releaseSpeed(localX(touch->getLocation()));
    float page = std::round(at);
    if (speed <= -flickSpeed_) {
        page = std::min(std::ceil(at), start + 1);
    } else if (speed >= flickSpeed_) {
        page = std::max(std::floor(at), start - 1);
    }
    const auto target = static_cast<std::size_t>(std::clamp(page, 0.0f, lastPage));
    samples_.clear();
    startScroll(target);
}

void PageView::onExit() {
    dragging_ = false;
    Node::onExit();
}

void PageView::visit(Renderer& renderer, const AffineTransform& parentWorld, std::uint8_t parentOpacity) {
    if (!isVisible()) {
        return;
    }
    // The clip is the page view's rectangle in world space (its bounding box when turned).
    const AffineTransform world = parentWorld * nodeToParentTransform();
    const Size s = getContentSize();
    const Vec2 corners[4] = {world.apply({0, 0}), world.apply({s.width, 0}), world.apply({0, s.height}),
                             world.apply({s.width, s.height})};
    float x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
    for (const Vec2& c : corners) {
        x0 = std::min(x0, c.x), x1 = std::max(x1, c.x);
        y0 = std::min(y0, c.y), y1 = std::max(y1, c.y);
    }
    renderer.pushClip(Rect(x0, y0, x1 - x0, y1 - y0));
    Node::visit(renderer, parentWorld, parentOpacity);
    renderer.popClip();
}

void PageView::dumpExtra(nlohmann::json& out) const {
    out["pages"] = pages_.size();
    out["current"] = current_;
}

} // namespace stage
