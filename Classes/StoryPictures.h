#pragma once
#include <functional>
#include <string>

#include "stage/scene/Node.h"

/// The pictures of the splash and the two stories, fitted to a screen narrower than the canvas:
/// whatever a player reads (the title, the story's lines) is shown whole, while backgrounds may be
/// cut at the sides.
namespace storypictures {

/// Points kept between what a player reads and the edges of the screen.
inline constexpr float kReadMargin = 10;

/// Adds to `parent` the picture `file` (drawn for the whole canvas, with a piece `readWidth` points
/// wide about its centre that must be seen whole) at the visible area's top centre, scaled down so
/// that the piece fits the visible width; the screen below a picture shorter than it is filled with
/// the colour of the picture's bottom edge. Null when the picture is missing.
stage::Node* addFittedPicture(stage::Node* parent, const std::string& file, float readWidth);

/// Adds to `parent` the story's lines `file` (a tall picture, centred), scaled down to the visible
/// width where its inked lines do not fit it, scrolling up from the bottom of the visible area to
/// past its top in `seconds`, after `delay`, then `done`. Where `skip` (a button already placed on
/// `parent`) would lie over the lines, they rise from just above it instead and are shown only
/// there, so that the button never covers them. Null when the picture is missing.
stage::Node* addStoryScroll(stage::Node* parent, const std::string& file, const stage::Node* skip, float delay,
                            float seconds, std::function<void()> done);

} // namespace storypictures
