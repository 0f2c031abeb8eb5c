#pragma once
#include <functional>
#include <string>

#include "stage/scene/LayerColor.h"
#include "stage/scene/Node.h"
#include "stage/scene/Sprite.h"

namespace stage {
class MoveTo;
}

/// The pictures of the splash and the two stories, fitted to a screen narrower than the canvas:
/// whatever a player reads (the title, the story's lines) is shown whole, while backgrounds may be
/// cut at the sides. Both lay themselves out again with layout() when the visible area changes
/// (a turn of the phone, a toolbar, a resized window), without starting over.
namespace storypictures {

/// Points kept between what a player reads and the edges of the screen.
inline constexpr float kReadMargin = 10;

/// A picture drawn for the whole canvas, with a piece `readWidth` points wide about its centre that
/// must be seen whole, hung from the visible area's top centre and scaled down so that the piece
/// fits the visible width; the screen below a picture shorter than it is filled with the colour of
/// the picture's bottom edge.
class FittedPicture : public stage::Node {
public:
    /// Null when the picture is missing.
    static stage::RefPtr<FittedPicture> create(const std::string& file, float readWidth);
    /// Fits the picture to the visible area as it is now.
    void layout();
    const char* typeName() const override { return "FittedPicture"; }

private:
    stage::RefPtr<stage::Sprite> picture_;
    stage::RefPtr<stage::LayerColor> below_;
    float readWidth_ = 0;
    /// Rows of the frame line along the picture's bottom edge, left out where the fill continues it.
    int frameRows_ = 0;
};

/// The story's lines (a tall picture, centred), scaled down to the visible width where its inked
/// lines do not fit it, scrolling up from the bottom of the visible area to past its top in
/// `seconds`, after `delay`, then `done`. Where `skip` (a button placed on the same scene) lies
/// under the lines, they rise from just above it instead, shown only there and coming into sight
/// through a soft edge, so that the button never covers them and no line is cut by a hard edge.
class StoryScroll : public stage::Node {
public:
    /// Null when the picture is missing.
    static stage::RefPtr<StoryScroll> create(const std::string& file, const stage::Node* skip, float delay,
                                             float seconds, std::function<void()> done);
    /// Fits the lines to the visible area and to where SKIP is now, keeping them at the same point
    /// of the story: as far through their rise as before, in the time that is left.
    void layout();
    /// Where the lines are shown (the visible area above SKIP), in design points on the screen.
    stage::Rect shownArea() const { return area_; }
    /// How far above the bottom of the shown area the lines are whole (0 where they come in from
    /// the screen's own edge).
    float softEdge() const { return fade_; }

    void visit(stage::Renderer& renderer, const stage::AffineTransform& parentWorld,
               std::uint8_t parentOpacity) override;
    const char* typeName() const override { return "StoryScroll"; }
    /// "clip": the rectangle the lines are shown in, [left, bottom, width, height]; "soft_edge":
    /// softEdge().
    void dumpExtra(nlohmann::json& out) const override;

private:
    stage::RefPtr<stage::Sprite> lines_;
    stage::RefPtr<stage::MoveTo> rise_;
    const stage::Node* skip_ = nullptr;
    float inked_ = 1;
    stage::Rect area_;
    float fade_ = 0;
};

/// Adds a FittedPicture of `file` to `parent`; null when the picture is missing.
FittedPicture* addFittedPicture(stage::Node* parent, const std::string& file, float readWidth);
/// Adds a StoryScroll of `file` to `parent` (SKIP, if any, already placed); null when the picture
/// is missing.
StoryScroll* addStoryScroll(stage::Node* parent, const std::string& file, const stage::Node* skip, float delay,
                            float seconds, std::function<void()> done);

} // namespace storypictures
