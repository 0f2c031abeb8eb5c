#pragma once
#include <memory>
#include <string>

#include "IconAdBackend.h"
#include "stage/base/Types.h"
#include "stage/base/Value.h"

/// Our layer over the icon-ad kit: two independent sets of icon views, the first set (operations
/// without suffix, the centre icons of the ad window) and the second set (suffix 2, the top-right icon).
/// It keeps the state of both sets for the state dump and forwards every accepted call to the back end.
///
/// Creating a loader again replaces the loader and drops the views of that set: the game scene is built
/// anew after each ending and calls the creation operations again, and the icons of the old scene must
/// not stay on screen under the new ones. The API key goes to the back end only; the state keeps
/// whether a key was given, never the key.
class NendIconModule {
public:
    /// A loader for the first set with the ad network's key and spot id.
    static void createNADIconLoader(const std::string& apiKey, const std::string& spotId);
    /// A view of the first set at `position` (design points); ignored, with a log line, without a loader.
    static void createNADIconView(stage::Vec2 position);
    /// Starts loading the icons of the first set; ignored, with a log line, without a loader.
    static void load();
    /// Shows the views of the first set at `scale` (their size and their positions), moved by
    /// `offset`: a view made at p shows at offset + scale × p. A new loader places them as made.
    static void placeNADIconViews(float scale, stage::Vec2 offset);
    /// Shows the views of the first set.
    static void showNADIconView();
    /// Hides the views of the first set.
    static void hideNADIconView();
    /// Pauses the icon rotation of the first set.
    static void pause();
    /// Resumes the icon rotation of the first set.
    static void resume();
    /// Where the views of `set` are drawn where the back end draws them itself: among `parent`'s
    /// children at z-order `z` (null: over the whole scene); see IconAdBackend::setLayer.
    static void setLayer(usagi::IconSet set, stage::Node* parent, int z);

    /// As createNADIconLoader, for the second set.
    static void createNADIconLoader2(const std::string& apiKey, const std::string& spotId);
    /// As createNADIconView, for the second set.
    static void createNADIconView2(stage::Vec2 position);
    /// As load, for the second set.
    static void load2();
    /// As showNADIconView, for the second set.
    static void showNADIconView2();
    /// As hideNADIconView, for the second set.
    static void hideNADIconView2();
    /// As pause, for the second set.
    static void pause2();
    /// As resume, for the second set.
    static void resume2();

    /// {"center": set, "top": set}, each set {"loader": bool, "configured": bool, "spot": text,
    /// "views": [[x, y], ...], "loaded": bool, "shown": bool, "paused": bool, "loads": int, "scale": float}; the views where
    /// they show (after placeNADIconViews).
    static stage::Value state();
    /// The back end that accepted calls go to; null brings back the desktop one (state only).
    static void setBackend(std::unique_ptr<usagi::IconAdBackend> backend);
    /// Forgets both sets and brings back the desktop back end.
    static void reset();
};
