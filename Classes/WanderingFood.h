#pragma once
#include <string>

#include "Character.h"

/// What the cabbage and the carrot share: they rest, get ready, hop to a random grid point and
/// start over; a tapped one freezes and vanishes. The two differ only in their pictures (and the
/// carrot's fall).
class WanderingFood : public Character {
public:
    /// Stay at a random grid point, facing a random way.
    void initCharacter();
    /// Starts one move cycle when resting; does nothing while one runs. Safe to call every frame.
    void randomMove();
    /// Resting picture, Stay, feet anchored, mirrored as it last faced.
    void setStay();
    /// Eaten: freezes where it is and leaves its parent 0.6 s later.
    void kill();
    bool isFlipped() const { return _flipped; }
    /// A food on its way (waiting, hopping or falling) stops and stands on the point it was going
    /// to, as the meadow's area now maps it: it never finishes a move outside the new screen. One
    /// being eaten goes on vanishing where its place on the meadow now is (the rabbit eats there).
    void refitToMeadow(stage::Rect before) override;

protected:
    explicit WanderingFood(std::string framePrefix) : framePrefix_(std::move(framePrefix)) {}
    /// "cabbage_" + n + ".png" and so on: 0 resting, 1 ready, 2 and 3 hopping.
    std::string frameName(int n) const { return framePrefix_ + std::to_string(n) + ".png"; }
    /// Loads the sheets and shows the resting picture; false when it is missing.
    bool initFood();
    /// The factories' common end: a set-up food standing on the grid, or null without its picture.
    template <class T> static stage::RefPtr<T> finishCreate(stage::RefPtr<T> food) {
        if (!food->initFood()) {
            return nullptr;
        }
        food->initCharacter();
        return food;
    }

    bool _flipped = false;
    bool _eaten = false;

private:
    std::string framePrefix_;
};
