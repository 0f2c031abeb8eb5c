/*
 * Makes a carrot and scripts its drop as one sequence of actions.
 */
#include "Food2.h"

#include "stage/actions/ActionEase.h"
#include "stage/actions/ActionInstant.h"
#include "stage/actions/ActionInterval.h"

using namespace stage;

RefPtr<Food2> Food2::create() {
    return finishCreate(RefPtr<Food2>(new Food2()));
}

void Food2::fall() {
    _state = Move;
    _gridIndex = randomGridIndex();
    const Vec2 target = gridPoint(_gridIndex);
    setPosition(target.x, 2500.0f);
    // The state is Move from the first moment; setStay() comes after 1 s of falling and 0.5 s of
    // bouncing.
    runAction(Sequence::create(EaseIn::create(MoveTo::create(1.0f, target), 1.25f),
                               JumpBy::create(0.5f, {0.0f, 0.0f}, 50.0f, 1),
                               CallFunc::create([this] { setStay(); })));
}
