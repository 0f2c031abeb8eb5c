#pragma once
#include <optional>
#include <string>

#include "Character.h"
#include "stage/actions/ActionInterval.h"

/// The pet: shows one of ten forms and idles, wanders, runs to food and eats, reacts to pats,
/// changes form and plays the level-up show. It reports back only through the broadcast
/// notifications "touchenabled", "screenflash" and "levelup".
class Rabbit : public Character {
public:
    static constexpr int kForms = 10;

    /// A standing form-1 rabbit at a random grid point; null when its picture is missing.
    static stage::RefPtr<Rabbit> create();

    void initCharacter();
    /// "usagi_" + form, e.g. "usagi_7"; forms outside 1–10 name the nearest real one.
    static std::string prefixFilename(int form);
    std::string prefixFilename() const { return prefixFilename(getCurrentView()); }
    /// The sheet ("rabbitN") holding the pictures of `form`.
    static int sheetOf(int form);
    /// Loads the sheet of `form`, as showing it does; a loaded sheet is not read again.
    static void loadFormSheet(int form);
    int getCurrentView() const { return _currentView; }
    bool isFlipped() const { return _flipped; }

    /// Shows `form` standing, unmirrored; only in Stay or LevelUp (false and no change otherwise).
    bool changeAppearance(int form);
    /// Shrinks into a dot, turns into `form` and grows back (0.6 s); only in Stay or LevelUp.
    bool changeAppearanceScale(int form);
    /// Keeps the drawing order at 1000 and, when resting, walks to a random grid point in 3 s.
    void randomMove();
    /// The walking animation of the current form (3.2 s), not yet running.
    stage::RefPtr<stage::Repeat> animWalk() const;
    /// Runs to `point`, eats there and posts "touchenabled" (about 1 s); interrupts anything.
    /// `mealSize` is the size of the food it eats there, so that it stays with it when the screen
    /// changes (its own size when not given).
    void moveTo(stage::Vec2 point, stage::Size mealSize = {});
    /// Stay, then an idle spell.
    void setStay();
    /// Idles 2–4 s (forms 9 and 10 float meanwhile), then Stay; interrupts anything.
    void animStay();
    /// The book's endless standing loop for `form`; leaves the state alone.
    void animStayLoop(int form);
    /// Reacts to a pat (1.8 s) and posts "touchenabled"; interrupts anything.
    void animPat();
    /// The 3.1 s level-up show in the middle of the screen; only in Stay or Idle.
    bool levelUp();
    /// After the screen changed: a standing (or patted, or changing) rabbit moves to its place on
    /// the new meadow, a walking one goes on from its new place to its point as now mapped, in the
    /// time its walk has left, and an eating one stays with its food. The show stays in the middle.
    void refitToMeadow(stage::Rect before) override;

private:
    Rabbit() = default;
    static int clampForm(int form);
    /// Two frames of the current form's pose ("_t_", "_a_", "_o_", "_n_") at `delay` a frame.
    stage::RefPtr<stage::Animate> pose(const char* suffix, float delay, int form) const;
    void showStanding(int form);

    int _currentView = 1;
    bool _flipped = false;
    /// The move of the walk or run under way (with its state Move), to send elsewhere when the
    /// screen changes.
    stage::RefPtr<stage::MoveTo> _move;
    /// Where the food eaten on this run lies and its size; none on a walk.
    std::optional<stage::Vec2> _meal;
    stage::Size _mealSize;
};
