#pragma once
// The game's files come in groups, one for each part of the game that needs them. A web page fetches
// each group after its first frame (the group a scene asks for first), and a scene that needs one
// goes there only once it has arrived; on the desktop every group is always there.
#include <functional>
#include <string>

#include "stage/scene/Node.h"

namespace resources {

/// The meadow and its windows: the sheets, the backgrounds, the effects, the font and the frame.
inline constexpr const char* kMeadow = "meadow";
/// The meadow's music, which a browser plays only after a touch: the meadow does not wait for it.
inline constexpr const char* kMusic = "music";
/// The opening story's picture, text and music.
inline constexpr const char* kOpening = "opening";
/// The completion screen and the ending story (whose music is the opening's).
inline constexpr const char* kEndings = "endings";
/// The collection book's and the share prompt's pictures.
inline constexpr const char* kBook = "book";

/// Calls `then` at once when the files of `group` are there; otherwise once they have arrived,
/// from a call that `owner` schedules (and that goes with it). While one wait of `owner` for
/// `group` is on, another one is not started: a second tap does not go twice.
void whenArrived(stage::Node* owner, const std::string& group, std::function<void()> then);

} // namespace resources
