#pragma once
#include "stage/base/Ref.h"
#include "stage/base/Types.h"

namespace stage {

/// One finger on the screen, in design points (origin bottom left, y up).
class Touch : public Ref {
public:
    Touch(int id, Vec2 location) : id_(id), start_(location), previous_(location), location_(location) {}

    int getID() const { return id_; }
    /// Where the finger is now.
    Vec2 getLocation() const { return location_; }
    /// Where it was at the event before.
    Vec2 getPreviousLocation() const { return previous_; }
    /// Where it went down.
    Vec2 getStartLocation() const { return start_; }
    Vec2 getDelta() const { return location_ - previous_; }
    /// Moves the finger (done by the dispatcher).
    void moveTo(Vec2 location) {
        previous_ = location_;
        location_ = location;
    }

private:
    int id_;
    Vec2 start_, previous_, location_;
};

} // namespace stage
