#pragma once
#include <functional>
#include <vector>

#include "stage/events/EventListenerTouchOneByOne.h"
#include "stage/scene/Node.h"

namespace stage {

/// Pages side by side that the player swipes through horizontally. A drag shorter than the drag
/// threshold is not a swipe (taps on the pages' buttons still work); a released drag turns the
/// page when it went further than the turn distance, else the page springs back. Scrolling to a
/// page plays a short animation of its own, after which the event handler hears a page turn.
class PageView : public Node {
public:
    /// Kinds of events the handler receives.
    enum class EventType { Turning = 0 };
    /// The handler: the page view and the event type as an integer.
    using Callback = std::function<void(Ref* sender, int eventType)>;

    /// An empty page view; give it a size with setContentSize (each page is that size).
    static RefPtr<PageView> create();

    bool init() override;
    /// Adds a page at the end; it is given the page view's size.
    void addPage(RefPtr<Node> page);
    const std::vector<Node*>& getPages() const { return pages_; }
    std::size_t getPageCount() const { return pages_.size(); }

    /// The page in view (while an animation plays: the one it goes to).
    std::size_t getCurrentPageIndex() const { return current_; }
    /// Jumps to `index` at once (clamped to the pages); no event.
    void setCurrentPageIndex(std::size_t index);
    /// Scrolls to `index` (clamped) with the page view's own animation.
    void scrollToPage(std::size_t index);
    /// True while the scroll animation plays.
    bool isScrolling() const { return scrolling_; }

    void addEventListener(Callback callback) { callback_ = std::move(callback); }
    /// Whether swipes are taken; off by default.
    void setTouchEnabled(bool enabled);
    bool isTouchEnabled() const { return touchEnabled_; }
    /// Distance in points a finger must travel before the pages follow it.
    void setDragThreshold(float points) { dragThreshold_ = points; }
    /// Fraction of the page width a released drag must cover to turn the page.
    void setTurnFraction(float fraction) { turnFraction_ = fraction; }
    /// Seconds the scroll animation takes.
    static constexpr float kScrollSeconds = 0.3f;

    void setContentSize(Size size) override;
    void update(float dt) override;
    void onExit() override;
    const char* typeName() const override { return "PageView"; }

    PageView() = default;

private:
    bool touchBegan(Touch* touch);
    void touchMoved(Touch* touch);
    void touchEnded(Touch* touch);
    void startScroll(std::size_t index);
    void placeContainer(float offset);
    float offsetOf(std::size_t index) const;

    RefPtr<Node> container_;
    std::vector<Node*> pages_;
    RefPtr<EventListenerTouchOneByOne> listener_;
    Callback callback_;
    std::size_t current_ = 0;
    bool touchEnabled_ = false;
    bool dragging_ = false;
    bool scrolling_ = false;
    float dragThreshold_ = 10;
    float turnFraction_ = 0.15f;
    float dragStartOffset_ = 0;
    float scrollFrom_ = 0, scrollTo_ = 0, scrollElapsed_ = 0;
};

} // namespace stage
