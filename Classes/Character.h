#pragma once
#include <array>

#include "stage/base/Types.h"
#include "stage/scene/Sprite.h"

/// Motion states shared by the foods (Stay and Move only) and the rabbit (all six).
enum CharacterState { Stay = 0, Idle = 1, Move = 2, Pat = 3, Change = 4, LevelUp = 5 };

/// Everything that moves on the meadow: a sprite with a motion state and the class-wide grid of
/// points it may stand on.
class Character : public stage::Sprite {
public:
    static constexpr int _posSize = 228;
    /// 12 rows × 19 columns, top row first: x = 96 + 32 (i mod 19), y = 608 − 32 (i div 19). Lower
    /// rows have larger indices, so index + 5 as drawing order puts nearer things in front.
    static const std::array<stage::Vec2, _posSize> _positions;

    /// Stay, feet anchored at the bottom centre, standing on a random grid point.
    void initCharacter();
    void setStay() { _state = Stay; }
    int getState() const { return _state; }

    /// A random grid index (a fresh 32-bit number modulo the grid size).
    static int randomGridIndex();

    /// Where grid point `i` lies on this screen for a character `footprint` in size standing on
    /// it by the bottom centre: the grid is mapped into the meadow's area so that a cabbage on its
    /// outer points stays kMeadowMargin inside it (unchanged where the whole grid fits, as on the
    /// 768 × 1024 canvas), and a larger character is moved in further where it would still stick
    /// out. The grid's order (and so the drawing order) stays as it is.
    static stage::Vec2 gridPoint(int i, stage::Size footprint) { return gridPoint(i, footprint, meadowArea()); }
    /// The same for the meadow's area `area`.
    static stage::Vec2 gridPoint(int i, stage::Size footprint, stage::Rect area);
    /// Where a point `p` that a character `footprint` in size stood on, on the meadow as the area
    /// `before` mapped it, lies now: at the same place between the grid's outer rows and columns
    /// as they are mapped for it (kept between them).
    static stage::Vec2 remapPoint(stage::Vec2 p, stage::Size footprint, stage::Rect before);
    /// The part of the screen the characters keep to: seen, and clear of the heads-up display.
    /// Until the game sets one (or after it sets an empty one), the visible area above the grid's
    /// bottom row.
    static void setMeadowArea(stage::Rect area);
    static stage::Rect meadowArea();
    /// Points kept between a character's picture and the edge of the meadow's area.
    static constexpr float kMeadowMargin = 6;
    /// The grid point this character stands on or is heading for.
    int gridIndex() const { return _gridIndex; }
    /// Stands again on its grid point as the meadow's area now maps it, after the screen changed
    /// and the area with it (from `before`); a character on its way somewhere is left to arrive.
    virtual void refitToMeadow(stage::Rect before);

protected:
    /// Loads the sheet the foods share with the rabbit's first forms; loading a loaded sheet
    /// changes nothing. The later forms' sheets are loaded as a form shows (Rabbit), so that the
    /// meadow holds the pictures of the form it shows, not all ten (each sheet is 3.2 MB decoded).
    static void loadSheets();
    /// Loads sheet "rabbitN" (0 to 3).
    static void loadSheet(int sheet);

    /// gridPoint() for this character's own size.
    stage::Vec2 gridPoint(int i) const { return gridPoint(i, getContentSize()); }

    int _drawOrder = 0;
    int _state = Stay;
    int _gridIndex = 0;
};
