#include "stage/ui/PageView.h"

#include <algorithm>
#include <cmath>

#include "stage/scene/Director.h"
#include "stage/scene/EventDispatcher.h"

namespace stage {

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
    if (!scrolling_) {
        placeContainer(offsetOf(current_));
    }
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
}

float PageView::offsetOf(std::size_t index) const {
    return -static_cast<float>(index) * getContentSize().width;
}

void PageView::placeContainer(float offset) {
    container_->setPosition(offset, 0);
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
    dragStartOffset_ = container_->getPositionX();
    return true;
}

void PageView::touchMoved(Touch* touch) {
    const float dx = touch->getLocation().x - touch->getStartLocation().x;
    if (!dragging_ && std::fabs(dx) < dragThreshold_) {
        return;
    }
    if (!dragging_) {
        dragging_ = true;
        scrolling_ = false; // the finger takes over from a running animation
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

void PageView::touchEnded(Touch* touch) {
    if (!dragging_) {
        return;
    }
    dragging_ = false;
    const float dx = touch->getLocation().x - touch->getStartLocation().x;
    const float turn = getContentSize().width * turnFraction_;
    std::size_t target = current_;
    if (dx <= -turn && current_ + 1 < pages_.size()) {
        target = current_ + 1;
    } else if (dx >= turn && current_ > 0) {
        target = current_ - 1;
    }
    startScroll(target);
}

void PageView::onExit() {
    dragging_ = false;
    Node::onExit();
}

} // namespace stage
