#pragma once
#include <functional>
#include <vector>

#include "stage/events/EventListenerTouchOneByOne.h"
#include "stage/scene/Node.h"

namespace stage {

/// Pages side by side that the player swipes through horizontally, as on a phone: once a finger
/// has moved further than the drag threshold the pages follow it; on release they settle on the
/// nearest page, except that a quick flick turns one page in its direction. A touch that never
/// became a drag is left alone, so taps on the pages' buttons still work. Scrolling to a page plays
/// a short animation of its own, after which the event handler hears a page turn.
///
/// The page view draws inside its own rectangle only, and only the pages that overlap it: the page
/// view keeps the pages' visibility, so a page out of view costs no drawing and takes no touches.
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
    /// True while a finger drags the pages.
    bool isDragging() const { return dragging_; }

    void addEventListener(Callback callback) { callback_ = std::move(callback); }
    /// Whether swipes are taken; off by default.
    void setTouchEnabled(bool enabled);
    bool isTouchEnabled() const { return touchEnabled_; }
    /// Distance in points a finger must travel before the pages follow it.
    void setDragThreshold(float points) { dragThreshold_ = points; }
    /// Speed in points per second (over the last tenth of a second) from which a release is a flick.
    void setFlickSpeed(float pointsPerSecond) { flickSpeed_ = pointsPerSecond; }
    /// Seconds the scroll animation takes.
    static constexpr float kScrollSeconds = 0.3f;

    void setContentSize(Size size) override;
    void update(float dt) override;
    void onExit() override;
    void visit(Renderer& renderer, const AffineTransform& parentWorld, std::uint8_t parentOpacity) override;
    const char* typeName() const override { return "PageView"; }
    void dumpExtra(nlohmann::json& out) const override;

    PageView() = default;

private:
    struct Sample {
        float time;
        float x;
    };
    bool touchBegan(Touch* touch);
    void touchMoved(Touch* touch);
    void touchEnded(Touch* touch);
    void startScroll(std::size_t index);
    void placeContainer(float offset);
    float offsetOf(std::size_t index) const;
    /// A touch location's x in the page view's own points.
    float localX(Vec2 location) const;
    /// The finger's horizontal speed over its last tenth of a second, ending at `x` now.
    float releaseSpeed(float x) const;

    RefPtr<Node> container_;
    std::vector<Node*> pages_;
    RefPtr<EventListenerTouchOneByOne> listener_;
    Callback callback_;
    std::size_t current_ = 0;
    std::size_t dragStartPage_ = 0;
    bool touchEnabled_ = false;
    bool dragging_ = false;
    bool scrolling_ = false;
    float dragThreshold_ = 10;
    float flickSpeed_ = 800;
    float dragStartOffset_ = 0;
    float scrollFrom_ = 0, scrollTo_ = 0, scrollElapsed_ = 0;
    float clock_ = 0;
    std::vector<Sample> samples_;
};

} // namespace stage
