/*
 * Drives the pet as a state machine: _state decides which requests are accepted, and action
 * sequences move it on. Walks, meals, pats and the level-up show end in setStay(), which starts an
 * idle spell (Idle) and only then returns to Stay, where the next walk can begin; a scaled change
 * of form returns to Stay directly. moveTo() and animPat() interrupt whatever is running. The
 * position normally marks the feet; the form-10 roll shifts it to the centre, which animStay()
 * undoes and refitToMeadow() allows for.
 */
#include "Rabbit.h"

#include <algorithm>
#include <cmath>

#include "DataManager.h"
#include "GameSound.h"
#include "stage/actions/ActionInstant.h"
#include "stage/base/Random.h"
#include "stage/events/NotificationCenter.h"

using namespace stage;

namespace {
constexpr int kRabbitZ = 1000;
const Vec2 kShowCentre{384.0f, 512.0f};

void post(const char* name) {
    NotificationCenter::getInstance()->postNotification(name);
}
} // namespace

RefPtr<Rabbit> Rabbit::create() {
    RefPtr<Rabbit> rabbit(new Rabbit());
    loadSheets();
    if (!rabbit->initWithSpriteFrameName("usagi_1_t_0.png")) {
        return nullptr;
    }
    rabbit->initCharacter();
    return rabbit;
}

void Rabbit::initCharacter() {
    Character::initCharacter();
    setAnchorPoint({0.5f, 0.0f});
}

// The level is the highest form reached, and an experience table may hold more levels than there
// are pictures: the forms never run past the tenth.
int Rabbit::clampForm(int form) {
    return std::clamp(form, 1, kForms);
}

std::string Rabbit::prefixFilename(int form) {
    return "usagi_" + std::to_string(clampForm(form));
}

int Rabbit::sheetOf(int form) {
    // Forms 1-3 share rabbit0 with the foods, 4-6 are rabbit1, 7-8 rabbit2, 9-10 rabbit3.
    const int f = clampForm(form);
    return f <= 3 ? 0 : f <= 6 ? 1 : f <= 8 ? 2 : 3;
}

void Rabbit::loadFormSheet(int form) {
    loadSheet(sheetOf(form));
}

RefPtr<Animate> Rabbit::pose(const char* suffix, float delay, int form) const {
    loadFormSheet(form);
    const std::string base = prefixFilename(form) + suffix;
    return Animate::create(
        Animation::create({Sprite::findFrame(base + "0.png"), Sprite::findFrame(base + "1.png")}, delay, 1));
}

void Rabbit::showStanding(int form) {
    loadFormSheet(form);
    initWithSpriteFrameName(prefixFilename(form) + "_t_0.png");
    setAnchorPoint({0.5f, 0.0f});
}

bool Rabbit::changeAppearance(int form) {
    if (_state != Stay && _state != LevelUp) {
        return false;
    }
    _currentView = clampForm(form);
    showStanding(_currentView);
    return true;
}

bool Rabbit::changeAppearanceScale(int form) {
    if (_state != Stay && _state != LevelUp) {
        return false;
    }
    _state = Change;
    // Set before the picture is swapped, so a pat that cuts the change short already plays and
    // keeps the new form.
    _currentView = clampForm(form);
    stopAllActions();
    const int shown = _currentView;
    runAction(Sequence::create(RotateTo::create(0, 0), ScaleTo::create(0.3f, 0.1f),
                               CallFunc::create([this, shown] { showStanding(shown); }),
                               ScaleTo::create(0.3f, 1.0f), CallFunc::create([this] { _state = Stay; })));
    return true;
}

RefPtr<Repeat> Rabbit::animWalk() const {
    // Eight passes of two 0.2 s frames last 3.2 s, so a walk stays in Move for 0.2 s after its 3 s
    // move has ended.
    return Repeat::create(pose("_a_", 0.2f, _currentView), 8);
}

void Rabbit::randomMove() {
    setLocalZOrder(kRabbitZ);
    if (_state != Stay) {
        return;
    }
    _state = Move;
    _gridIndex = randomGridIndex();
    Vec2 target = gridPoint(_gridIndex);
    _flipped = target.x - getPositionX() > 0;
    RefPtr<Spawn> walk;
    if (_currentView == 10) {
        // The rolling form turns about its centre; the picture must not jump when the anchor moves,
        // and it comes to rest with its feet on the point.
        setAnchorPoint({0.5f, 0.5f});
        setPositionY(getPositionY() + getContentSize().height / 2);
        target.y += getContentSize().height / 2;
        _move = MoveTo::create(3.0f, target);
        walk = Spawn::create(FlipX::create(_flipped), animWalk(), _move,
                             RotateBy::create(3.0f, _flipped ? 360.0f : -360.0f));
    } else {
        setAnchorPoint({0.5f, 0.0f});
        _move = MoveTo::create(3.0f, target);
        walk = Spawn::create(FlipX::create(_flipped), animWalk(), _move);
    }
    // A meal point left from an earlier run would make refitToMeadow() send this walk to the old
    // food.
    _meal.reset();
    runAction(Sequence::create(walk, CallFunc::create([this] { setStay(); })));
}

void Rabbit::setStay() {
    Character::setStay();
    animStay();
}

void Rabbit::animStay() {
    // The anchor must be read before it is reset: 0.5 means a roll ended or was cut short by a
    // pat, and the position drops by the half height randomMove() added, e.g. 100 for a picture
    // 200 high.
    if (getAnchorPoint().y == 0.5f) {
        setPositionY(getPositionY() - getContentSize().height / 2);
    }
    setAnchorPoint({0.5f, 0.0f});
    _state = Idle;
    stopAllActions();
    // A draw of 7 gives 7 % 3 + 2 = 3 passes. A pass takes 1 s in both the idle and the bob, so
    // they end together and the bob finishes at the height it began.
    const unsigned passes = Random::next() % 3 + 2;
    auto idle = Repeat::create(pose("_t_", 0.5f, _currentView), passes);
    auto rest = CallFunc::create([this] { _state = Stay; });
    if (_currentView >= 9) {
        auto bob = Repeat::create(
            Sequence::create(MoveBy::create(0.5f, {0.0f, 10.0f}), MoveBy::create(0.5f, {0.0f, -10.0f})),
            passes);
        runAction(Sequence::create(RotateTo::create(0, 0), Spawn::create(idle, bob), rest));
    } else {
        runAction(Sequence::create(idle, rest));
    }
}

void Rabbit::moveTo(Vec2 point, Size mealSize) {
    stopAllActions();
    setAnchorPoint({0.5f, 0.0f});
    auto run = pose("_a_", 0.1f, _currentView);
    auto eat = pose("_o_", 0.1f, _currentView);
    _flipped = point.x - getPositionX() > 0;
    _state = Move;
    _move = MoveTo::create(0.1f, point);
    _meal = point;
    _mealSize = mealSize.width > 0 && mealSize.height > 0 ? mealSize : getContentSize();
    // The zero-length steps clear the angle of an interrupted roll and the small scale of an
    // interrupted change. Running then takes 0.4 s, though the move itself is over after 0.1 s,
    // and eating 0.6 s.
    runAction(Sequence::create(
        Spawn::create(RotateTo::create(0, 0), ScaleTo::create(0, 1.0f)), FlipX::create(_flipped),
        Spawn::create(_move, Repeat::create(run, 2)),
        CallFunc::create([] { GameSound::playEffect("eat.mp3"); }), Repeat::create(eat, 3),
        CallFunc::create([] { post("touchenabled"); }), CallFunc::create([this] { setStay(); })));
}

void Rabbit::animPat() {
    _state = Pat;
    stopAllActions();
    // Stopping the actions may have dropped a meal's own "touchenabled" post, so it is sent here
    // at once.
    post("touchenabled");
    // A pat may cut a change of form short while the rabbit is shrunk: it is patted at full size.
    runAction(Sequence::create(Spawn::create(RotateTo::create(0, 0), ScaleTo::create(0, 1.0f)),
                               Repeat::create(pose("_n_", 0.3f, _currentView), 3),
                               CallFunc::create([this] { setStay(); })));
    GameSound::playEffect("naderu.mp3");
}

void Rabbit::animStayLoop(int form) {
    // One pass is two 0.3 s frames and a 0.3 s rest, so 1000 passes last 900 s.
    runAction(Repeat::create(Sequence::create(pose("_t_", 0.3f, form), DelayTime::create(0.3f)), 1000));
}

bool Rabbit::levelUp() {
    if (_state != Stay && _state != Idle) {
        return false;
    }
    // An idle spell may be running; its last step would otherwise set Stay in the middle of the
    // show.
    stopAllActions();
    showStanding(_currentView);
    _state = LevelUp;
    // The new form appears at triple size and shrinks to normal. changeAppearance() accepts
    // LevelUp and stores the form before setStay() runs, so the idle spell that follows already
    // uses it.
    runAction(Sequence::create(
        RotateTo::create(0, 0), CallFunc::create([] { GameSound::playEffect("prelvup.mp3"); }),
        MoveTo::create(1.5f, kShowCentre), CallFunc::create([] {
            post("screenflash");
            GameSound::playEffect("lvup.mp3");
        }),
        DelayTime::create(1.5f), ScaleTo::create(0, 3.0f),
        CallFunc::create([this] { changeAppearance(DataManager::getInstance()->getLevel()); }),
        ScaleTo::create(0.1f, 1.0f), CallFunc::create([] { post("levelup"); }),
        CallFunc::create([this] { setStay(); })));
    return true;
}

void Rabbit::refitToMeadow(Rect before) {
    if (_state == LevelUp) {
        return;
    }
    const Size own = getContentSize();
    // The rolling form turns about its middle: its feet are half its height below its position.
    const Vec2 lift = getAnchorPoint().y == 0.5f ? Vec2{0, own.height / 2} : Vec2{};
    const Vec2 feet = getPosition() - lift;
    // False while eating and in the last 0.2 s of a walk: the state is still Move but the move is
    // over, so the rabbit is put straight on its target.
    const bool moving = _state == Move && _move && !_move->isDone();
    if (_state == Move && _meal) {
        _meal = remapPoint(*_meal, _mealSize, before);
        if (moving) {
            setPosition(remapPoint(feet, own, before));
            _move->redirect(*_meal);
        } else {
            setPosition(*_meal);
        }
        return;
    }
    if (_state == Move) {
        const Vec2 target = gridPoint(_gridIndex) + lift;
        if (moving) {
            setPosition(remapPoint(feet, own, before) + lift);
            _move->redirect(target);
        } else {
            setPosition(target);
        }
        return;
    }
    // Standing on its point (perhaps bobbing about it) it keeps to that point as the new meadow
    // maps it; elsewhere (where it last ate) it keeps its place on the meadow.
    const Vec2 point = gridPoint(_gridIndex, own, before);
    const Vec2 off = feet - point;
    // The height limit is the 10-point bob plus half a point of slack. Caught 6 points up, the
    // rabbit lands 6 points above the newly mapped point.
    if (std::abs(off.x) <= 0.5f && std::abs(off.y) <= 10.5f) {
        setPosition(gridPoint(_gridIndex) + off + lift);
    } else {
        setPosition(remapPoint(feet, own, before) + lift);
    }
}
