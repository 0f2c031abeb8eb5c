/*
 * Sets up the meadow and drives it frame by frame. init() loads the progress first, then builds
 * the display, then the characters, whose area depends on the display's size. update() polls the
 * progress for level-ups, due cabbages and the recovery time, while the rabbit and the windows
 * report back through notifications. The foods and foods2 slots and the rabbit member are plain
 * pointers to children of the play layer, with null meaning free or absent. A child's tag also
 * serves as its z-order, so a tag both finds a child and decides what covers it.
 */
#include "Game.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "Book.h"
#include "DataManager.h"
#include "Food.h"
#include "Food2.h"
#include "GameSound.h"
#include "GameStyle.h"
#include "GameTags.h"
#include "NativeCodeLauncher.h"
#include "Rabbit.h"
#include "ResourceGroups.h"
#include "SceneRoutes.h"
#include "SceneWithLayer.h"
#include "kits/NendIconModule.h"
#include "stage/actions/ActionInstant.h"
#include "stage/actions/ActionInterval.h"
#include "stage/audio/AudioEngine.h"
#include "stage/base/Clock.h"
#include "stage/base/Log.h"
#include "stage/base/Random.h"
#include "stage/events/EventListenerAcceleration.h"
#include "stage/events/EventListenerKeyboard.h"
#include "stage/events/EventListenerTouchOneByOne.h"
#include "stage/events/NotificationCenter.h"
#include "stage/io/UserDefault.h"
#include "stage/render/SpriteFrameCache.h"
#include "stage/scene/Director.h"
#include "stage/scene/EventDispatcher.h"
#include "stage/scene/TransitionShrinkGrow.h"
#include "stage/ui/Menu.h"
#include "stage/ui/MenuItemSprite.h"
#include "stage/ui/MenuItemToggle.h"
#include "stage/ui/ProgressTimer.h"
#include "stage/ui/Scale9Sprite.h"
#include "usagi/BuildSettings.h"

using namespace stage;
using namespace gamestyle;

RefPtr<Scene> Game::createScene() {
    return sceneWithLayer<Game>();
}

RefPtr<Scene> route::game() {
    return Game::createScene();
}

RefPtr<Game> Game::create() {
    return createNode<Game>();
}

// --- set-up and life on the stage ------------------------------------------------------------------

bool Game::init() {
    if (!Layer::init()) {
        return false;
    }
    Director* director = Director::getInstance();
    visibleSize = director->getVisibleSize();
    visibleOrigin = director->getVisibleOrigin();
    const Size win = director->getWinSize();

    dataManager = DataManager::getInstance();
    // The progress has to be loaded before anything below is built: the labels, the number of
    // foods and the rabbit's form are read from it.
    dataManager->load();
    showBackground();

    auto play = Layer::create();
    playLayer = play.get();
    addChild(play, tag::PlayLayer, tag::PlayLayer);

    SpriteFrameCache::getInstance().addSpriteFramesWithFile("parts.plist", "parts.pvr.ccz");

    soundOn = UserDefault::getInstance().getIntegerForKey("keysound", 1);
    showSoundBtn();
    showBookBtn();

    EventDispatcher* events = director->getEventDispatcher();
    auto touch = EventListenerTouchOneByOne::create();
    touch->setSwallowTouches(false);
    touch->onTouchBegan = [this](Touch* t) { return onTouchBegan(t); };
    touch->onTouchMoved = [this](Touch* t) { onTouchMoved(t); };
    touch->onTouchEnded = [this](Touch* t) { onTouchEnded(t); };
    events->addEventListenerWithSceneGraphPriority(touch, this);
    director->setAccelerometerEnabled(true);
    events->addEventListenerWithSceneGraphPriority(
        EventListenerAcceleration::create([this](const Acceleration& a) { onAcceleration(a); }), this);

    auto* notes = NotificationCenter::getInstance();
    notes->addObserver(this, "levelup", [this](Ref* s) { ntLevelUp(s); });
    notes->addObserver(this, "screenflash", [this](Ref* s) { ntScreenFlash(s); });
    notes->addObserver(this, "touchenabled", [this](Ref* s) { ntTouchEnabled(s); });
    notes->addObserver(this, "bookclose", [this](Ref* s) { ntBookClose(s); });
    // The display is laid out again before fitMeadow() runs, because the meadow is the space left
    // between the display's bands.
    notes->addObserver(this, Director::kVisibleAreaChanged, [this](Ref*) {
        visibleAreaChanged();
        fitMeadow();
    });

    spawnTimer = 0;
    formTimer = 0;
    scheduleUpdate();

    showExpBarFrame();
    showLabel();
    showRound();
    showRecoveryTime();
    showRecommendBtn();
    // The display's bands are known now: the food and the rabbit are put down clear of them.
    fitMeadow();
    load();
    // ntLevelUp() compares this with the current round to tell that the round has ended, even when
    // the level is already past 1.
    roundAtSetUp = dataManager->getRound();

    auto keys = EventListenerKeyboard::create();
    keys->onKeyReleased = [this](int code) { onKeyReleased(code); };
    events->addEventListenerWithSceneGraphPriority(keys, this);

    dataManager->incNumStart();
    dataManager->save();
    if (!dataManager->getReviewFlg() && dataManager->getLevel() >= 6) {
        showReviewWindow();
    }

    const float w = win.width, h = win.height;
    NendIconModule::createNADIconLoader(usagi::settings::kCenterIconApiKey,
                                        usagi::settings::kCenterIconSpotId);
    // The three icons stand 180 apart, at -250, -70 and +110 from the middle. They are loaded here
    // but hidden at once, until a window shows them.
    NendIconModule::createNADIconView({w / 2 - 70, h / 2 + 100});
    NendIconModule::createNADIconView({w / 2 - 250, h / 2 + 100});
    NendIconModule::createNADIconView({w / 2 + 110, h / 2 + 100});
    NendIconModule::load();
    NendIconModule::hideNADIconView();
    NativeCodeLauncher::initTopAdIcon();
    // Where the desktop and the page draw it, the top icon is part of the meadow: above the display's
    // buttons, under the flash of a level-up and the dim of a window.
    NendIconModule::setLayer(usagi::IconSet::Top, this, tag::SoundButton);
    NativeCodeLauncher::showTopAdIcon();
    scheduleOnce([this](float dt) { showYarbAd(dt); }, 0.05f, "showYarbAd");
    return true;
}

void Game::onEnter() {
    Layer::onEnter();
    Log::debug("onenter");
    NativeCodeLauncher::sendView("main");
}

void Game::onExitTransitionDidStart() {
    Layer::onExitTransitionDidStart();
    NativeCodeLauncher::hideTopAdIcon();
    NativeCodeLauncher::hideAdIcon();
}

void Game::onExit() {
    Log::debug("onexit");
    Layer::onExit();
    // The observers are registered with a bare `this`; left in place, a later notification would
    // call into a layer that is off the stage or gone.
    NotificationCenter::getInstance()->removeAllObservers(this);
}

void Game::fitMeadow() {
    // Until every part of the display has its size (a picture still loading has none), its bands
    // say little: the visible area stands in for the meadow then.
    const Rect before = Character::meadowArea();
    const Rect area = meadowArea();
    // The space must hold 170 points besides a margin at its top and bottom; anything lower is
    // passed on as an empty Rect.
    Character::setMeadowArea(area.size.height >= 2 * Character::kMeadowMargin + 170 ? area : Rect{});
    if (!playLayer) {
        return;
    }
    // Every character on the meadow, also a food being eaten (no longer in its slot), so that the
    // rabbit eating it stays with it. Refitting reorders the layer's children: a copy is walked.
    std::vector<RefPtr<Node>> shown(playLayer->getChildren().begin(), playLayer->getChildren().end());
    for (const RefPtr<Node>& node : shown) {
        if (auto* character = dynamic_cast<Character*>(node.get())) {
            // The character gets the old area along with the new one already set, so it can relate
            // its present place to both.
            character->refitToMeadow(before);
        }
    }
}

void Game::load() {
    auto r = Rabbit::create();
    // Without a rabbit no food is put down either, and `rabbit` stays null; this is why update()
    // and formShown() test it.
    if (!r) {
        Log::write("game: the rabbit's pictures are missing");
        return;
    }
    rabbit = r.get();
    // At level 3 the remainder is 0, 1 or 2, which gives form 1, 2 or 3. The level must be at
    // least 1, since a remainder by zero is undefined.
    rabbit->changeAppearance(
        static_cast<int>(Random::next() % static_cast<unsigned>(dataManager->getLevel())) + 1);
    playLayer->addChild(r, tag::Rabbit, tag::Rabbit);
    loadFood();
    loadFood2();
    showFood2Label();
}

void Game::loadFood() {
    int n = std::min(dataManager->getCurrentNum(), kCabbageSlots);
    const int t = dataManager->getTutorialState();
    // The tutorial overrules the stored number: up to state 1 there is exactly one cabbage, in
    // state 3 none. Otherwise the stored number counts, up to the slots: 12 stored cabbages would
    // show 8.
    if (t <= 1) {
        n = 1;
    } else if (t == 3) {
        n = 0;
    }
    for (int i = 0; i < n; ++i) {
        auto food = Food::create();
        if (!food) {
            return;
        }
        // The slot does not own the cabbage. The local RefPtr keeps it alive until the play layer
        // takes it over, so whoever removes the child must clear its slot too.
        foods[static_cast<size_t>(i)] = food.get();
        food->randomMove();
        playLayer->addChild(food, tag::Food, tag::Food);
    }
}

void Game::loadFood2() {
    const int n = std::min(dataManager->getFood2CurrentNum(), kCarrotSlots);
    for (int i = 0; i < n; ++i) {
        auto carrot = Food2::create();
        if (!carrot) {
            return;
        }
        foods2[static_cast<size_t>(i)] = carrot.get();
        carrot->randomMove(); // a stored carrot is already on the ground
        playLayer->addChild(carrot, tag::Food, tag::Food);
    }
}

// --- notifications -----------------------------------------------------------------------------------

void Game::ntLevelUp(Ref*) {
    if (auto* bar = dynamic_cast<ProgressTimer*>(getChildByTag(tag::AffectionBar))) {
        // A bar still filling from the last meal would go on and overwrite the zero set next.
        bar->stopAllActions();
        bar->setPercentage(0);
    }
    formTimer = 0;
    // update() asks the rabbit to level up for as long as this flag is set and the rabbit is not
    // in the LevelUp state, so it is cleared here, once the level-up is reported done.
    dataManager->resetLevelUp();
    showLabel();
    showRound();
    // Level 1 again means a new round; so does any other round than the meadow's, should affection
    // have been added in the new round before its level-up got here.
    const bool roundDone = dataManager->getLevel() == 1 || dataManager->getRound() != roundAtSetUp;
    if (roundDone) {
        showBackground();
    }
    liftBlockerUnlessWindowOpen();
    if (dataManager->getTutorialState() == 5) {
        dataManager->incTutorialState();
        dataManager->save();
    }
    // The evolution window belongs to the first round only, and waits until the tutorial is
    // finished.
    if (dataManager->getTutorialState() >= kTutorialDone && dataManager->getRound() < 2) {
        showEvoWindow();
    }
    if (roundDone) {
        // The round is complete. Nothing may reach this layer while it leaves the stage.
        NotificationCenter::getInstance()->removeAllObservers(this);
        resources::whenArrived(this, resources::kEndings, [] {
            Director* director = Director::getInstance();
            // This runs only when the ending's files are there, which may be later; another scene
            // change can have begun by then, so the check belongs inside the callback.
            if (!director->isChangingScene()) {
                director->replaceScene(TransitionShrinkGrow::create(0.5f, route::ending()));
            }
        });
    }
}

void Game::ntScreenFlash(Ref*) {
    auto flash = fullWindowSprite();
    flash->setBlendFunc(BlendFunc::multiply());
    addChild(flash, tag::ScreenFlash, tag::ScreenFlash);
    // Ten blinks in 2.7 s are 0.27 s each; the sprite then takes itself off the layer.
    flash->runAction(Sequence::create(Blink::create(2.7f, 10), RemoveSelf::create()));
}

void Game::ntTouchEnabled(Ref*) {
    liftBlockerUnlessWindowOpen();
}

// The rabbit's meals and level-ups end on their own time, often while a window has popped up over
// them; the blocker is then the window's, and only the window's own buttons lift it.
void Game::liftBlockerUnlessWindowOpen() {
    if (!getChildByTag(tag::AdWindow) && !getChildByTag(tag::MessageWindow)) {
        touchEnabled();
    }
}

void Game::ntBookClose(Ref*) {
    Node* book = getChildByTag(tag::Book);
    if (!book) {
        return;
    }
    // The book stays a child while it slides down for 0.3 s. It is removed before the dim is
    // checked, so that check no longer finds it.
    book->runAction(Sequence::create(MoveBy::create(0.3f, {0, -1000}), CallFunc::create([this] {
                                         removeChildByTag(tag::Book);
                                         removeDimUnlessWindowOpen();
                                     })));
    NativeCodeLauncher::showTopAdIcon();
}

void Game::showBookLayer() {
    if (dataManager->getTutorialState() < kTutorialDone) {
        return;
    }
    GameSound::playEffect("btn.mp3");
    resources::whenArrived(this, resources::kBook, [this] {
        // Two taps while the files are still on their way leave two callbacks waiting; the second
        // finds the book open and stops here.
        if (getChildByTag(tag::Book)) {
            return;
        }
        NativeCodeLauncher::hideTopAdIcon();
        setOpacityAll();
        if (auto book = Book::create()) {
            addChild(book, tag::Book, tag::Book);
            book->fitInto(bookArea());
        }
    });
}

Rect Game::bookArea() const {
    // The book stands on the texts and buttons of the bottom rows that lie under its frame: its edge
    // never runs through them.
    const Rect safe = Director::getInstance()->getSafeRect();
    const float centreX = visibleCentre().x;
    const float left = centreX - Book::kFrameSize.width / 2, right = centreX + Book::kFrameSize.width / 2;
    // Starts at the safe area's bottom and is only ever raised. With a bottom of 40 and a label
    // under the frame reaching up to 90, the book gets the space from 90 upwards.
    float bottom = safe.minY();
    for (const int t : {tag::RecoveryLabel, tag::PatLabel, tag::CarrotLabel, tag::Hands, tag::BookButton}) {
        const Node* node = getChildByTag(t);
        if (!node || !node->isVisible()) {
            continue;
        }
        const Rect box = drawnBox(*node);
        // Only the horizontal overlap counts: a button wholly to the left or right of the frame
        // leaves the book its full height.
        if (box.maxX() > left && box.minX() < right) {
            bottom = std::max(bottom, box.maxY());
        }
    }
    return {safe.minX(), bottom, safe.size.width, safe.maxY() - bottom};
}

RefPtr<Sprite> Game::fullWindowSprite() const {
    const Size win = Director::getInstance()->getWinSize();
    auto sprite = Sprite::create();
    // No picture is named, so the sprite has no size of its own; the rect stretches it over the
    // whole window, and the colour set next fills it.
    sprite->setTextureRect(Rect(0, 0, win.width, win.height));
    sprite->setColor(Color3B::gray());
    sprite->setPosition(win.width / 2, win.height / 2);
    return sprite;
}

void Game::touchDisabled() {
    // There is never more than one blocker, so one touchEnabled() lifts it however many times this
    // was called.
    if (getChildByTag(tag::TouchBlocker)) {
        return;
    }
    auto blocker = Layer::create();
    auto listener = EventListenerTouchOneByOne::create();
    // Swallowing keeps a touch from the listeners behind the blocker, the meadow's own among them;
    // the listener is tied to the blocker and has no effect without it.
    listener->setSwallowTouches(true);
    listener->onTouchBegan = [](Touch*) { return true; };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener,
                                                                                          blocker.get());
    addChild(blocker, tag::TouchBlocker, tag::TouchBlocker);
}

void Game::touchEnabled() {
    if (getChildByTag(tag::TouchBlocker)) {
        removeChildByTag(tag::TouchBlocker);
    }
}

void Game::setOpacityAll() {
    // A second dim would darken the meadow twice and paint the whole screen once more each frame.
    if (getChildByTag(tag::DimOverlay)) {
        return;
    }
    auto dim = fullWindowSprite();
    // 192 of 255 covers the meadow to about 75 %.
    dim->setOpacity(192);
    addChild(dim, tag::DimOverlay, tag::DimOverlay);
}

// --- the frame -----------------------------------------------------------------------------------------

int Game::formShown() const {
    return rabbit ? rabbit->getCurrentView() : 1;
}

void Game::update(float dt) {
    adWindowTimer += dt;
    if (adWindowTimer > kAdPeriod) {
        adWindowTimer = 0;
        // The window may be shown again once a whole period has run out.
        adWindowShown = false;
    }
    shakeTimer += dt;
    // The flag stays set until ntLevelUp() clears it, so the state test keeps a level-up in
    // progress from being started again each frame. If the rabbit refuses, the next frame tries
    // again, and the blocker is still added only once.
    if (rabbit && dataManager->levelUp() && rabbit->getState() != LevelUp) {
        touchDisabled();
        showLabel();
        if (rabbit->levelUp()) {
            formTimer = 0;
        }
    }
    // In tutorial state 7 the clock for changing form stands still, so time spent there does not
    // count towards the 10 s.
    if (dataManager->getTutorialState() != 7) {
        formTimer += dt;
    }
    const int level = dataManager->getLevel();
    if (rabbit && formTimer > 10 && level >= 2) {
        std::vector<int> forms;
        // Collects the reached forms except the one on show: at level 4 with form 2 shown, these
        // are 1, 3 and 4. Levels above Rabbit::kForms add none.
        for (int f = 1; f <= std::min(level, Rabbit::kForms); ++f) {
            if (f != rabbit->getCurrentView()) {
                forms.push_back(f);
            }
        }
        Random::shuffle(forms);
        // When the rabbit cannot change just now, the timer keeps its value above 10 and the next
        // frame tries again.
        if (!forms.empty() && rabbit->changeAppearanceScale(forms.front())) {
            formTimer = 0;
        }
    }
    if (rabbit) {
        rabbit->randomMove();
    }
    spawnTimer += dt;
    const auto r = dataManager->recoveryTime();
    // The label is redrawn when the whole minutes change: from 125 s to 120 s the value stays 2,
    // at 119 s it becomes 1. In the last minute an existing label is refreshed every frame.
    if (static_cast<int>(r / 60) != shownRecoveryMinutes || (r < 60 && getChildByTag(tag::RecoveryLabel))) {
        shownRecoveryMinutes = static_cast<int>(r / 60);
        showRecoveryTime();
    }
    if (spawnTimer > 2) {
        // The cabbages are moved from inside spawnFood(), so they get their turn about every 2 s,
        // while the rabbit and the carrots get theirs each frame.
        spawnFood(dt);
        spawnTimer = 0;
    }
    for (Food2* carrot : foods2) {
        if (carrot) {
            carrot->randomMove();
        }
    }
    // The waiting mark is cleared before the call, so that showYarbAd() can set it anew if it has
    // to wait again.
    if (promotionWaiting && !windowOpen()) {
        promotionWaiting = false;
        showYarbAd(0);
    }
    tutorialTimer += dt;
    // The tutorial is polled about twice a second instead of being told of each step.
    if (tutorialTimer > 0.5f) {
        tutorialTimer = 0;
        showTutorialWindow();
    }
}

void Game::spawnFood(float) {
    std::vector<int> free;
    for (int i = 0; i < kCabbageSlots; ++i) {
        // One pass does both jobs: cabbages in their slots take their turn to move, and the empty
        // slots are noted for new ones.
        if (Food* food = foods[static_cast<size_t>(i)]) {
            food->randomMove();
        } else {
            free.push_back(i);
        }
    }
    int n = dataManager->spawnNum();
    // Up to tutorial state 3 nothing grows, whatever time has passed.
    if (dataManager->getTutorialState() <= 3) {
        n = 0;
    }
    bool grown = false;
    for (size_t k = 0; static_cast<int>(k) < n && k < free.size(); ++k) {
        auto food = Food::create();
        if (!food) {
            break;
        }
        foods[static_cast<size_t>(free[k])] = food.get();
        food->randomMove();
        dataManager->addCurrentNum();
        playLayer->addChild(food, tag::Food, tag::Food);
        // The time moves on by one growing period per cabbage and is not set to now, so a started
        // period is kept: after 2.5 periods with two cabbages grown, half a period already counts
        // towards the third.
        dataManager->setLastSpawnTime(dataManager->getLastSpawnTime() + DataManager::kSpawnSeconds);
        grown = true;
    }
    // A return after a long absence grows up to eight at once: one write of the file holds them all.
    if (grown) {
        dataManager->save();
    }
}

void Game::spawnFood2() {
    const int t = dataManager->getTutorialState();
    // Same states as in loadFood(): a shake brings no carrot up to state 1 or in state 3.
    if (t <= 1 || t == 3) {
        return;
    }
    const auto slot = std::find(foods2.begin(), foods2.end(), nullptr);
    // With all 30 slots taken no carrot falls and the stored number stays as it is; only the label
    // is refreshed.
    if (slot != foods2.end()) {
        if (auto carrot = Food2::create()) {
            *slot = carrot.get();
            carrot->fall();
            // The stored number rises as soon as the carrot starts to fall, so leaving in mid-fall
            // does not lose it; loadFood2() then puts it on the ground.
            dataManager->addFood2CurrentNum();
            playLayer->addChild(carrot, tag::Food, tag::Food);
            dataManager->save();
        }
    }
    showFood2Label();
}
