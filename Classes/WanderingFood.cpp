/*
 * Runs the rest, wait, hop and land cycle of a food on the meadow grid. A move is one action
 * sequence on the sprite itself, and its last step returns to Stay, which lets the next call start
 * another. Since stopping the actions also drops that last step, a refit does its work by hand.
 */
#include "WanderingFood.h"

#include "stage/actions/ActionInstant.h"
#include "stage/actions/ActionInterval.h"
#include "stage/base/Random.h"

using namespace stage;

bool WanderingFood::initFood() {
    loadSheets();
    return initWithSpriteFrameName(frameName(0));
}

void WanderingFood::initCharacter() {
    Character::initCharacter();
    _flipped = (Random::next() & 1u) != 0;
    setFlippedX(_flipped);
}

void WanderingFood::setStay() {
    _state = Stay;
    setSpriteFrame(Sprite::findFrame(frameName(0)));
    setAnchorPoint({0.5f, 0.0f});
    setFlippedX(_flipped);
}

void WanderingFood::randomMove() {
    if (_state != Stay) {
        return;
    }
    // Set before the sequence starts, so calls on the following frames return at once.
    _state = Move;
    const int i = randomGridIndex();
    _gridIndex = i;
    const Vec2 target = gridPoint(i);
    _drawOrder = i + 5;
    // True when the target lies to the right; the picture itself turns only after the wait.
    _flipped = target.x - getPositionX() > 0;

    auto hop = Animation::create({Sprite::findFrame(frameName(2)), Sprite::findFrame(frameName(3))}, 0.2f, 1);
    // 3 to 7 whole seconds.
    const float wait = static_cast<float>(Random::next() % 5 + 3);
    runAction(
        Sequence::create(DelayTime::create(wait), CallFunc::create([this] {
                             setSpriteFrame(Sprite::findFrame(frameName(1)));
                             setAnchorPoint({0.5f, 0.0f});
                             setFlippedX(_flipped);
                         }),
                         DelayTime::create(1.0f), FlipX::create(_flipped),
                         Spawn::create(MoveTo::create(1.0f, target), Repeat::create(Animate::create(hop), 3)),
                         CallFunc::create([this] {
                             setLocalZOrder(_drawOrder);
                             setStay();
                         })));
}

void WanderingFood::refitToMeadow(Rect before) {
    // The actions must go on here, or the removal that kill() queued would never run.
    if (_eaten) {
        setPosition(remapPoint(getPosition(), getContentSize(), before));
        return;
    }
    if (_state == Move) {
        stopAllActions();
        if (_drawOrder > 0) { // a hop's point gives the drawing order; a carrot's fall keeps its own
            setLocalZOrder(_drawOrder);
        }
        setStay();
    }
    Character::refitToMeadow(before);
}

void WanderingFood::kill() {
    _eaten = true;
    // Drops a running hop, whose landing step would otherwise bring back the resting picture.
    stopAllActions();
    runAction(Sequence::create(DelayTime::create(0.6f), RemoveSelf::create(true)));
}
