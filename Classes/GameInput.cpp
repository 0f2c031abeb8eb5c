#include "Game.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "DataManager.h"
#include "Food.h"
#include "Food2.h"
#include "GameSound.h"
#include "GameStyle.h"
#include "GameTags.h"
#include "NativeCodeLauncher.h"
#include "Rabbit.h"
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
#include "stage/ui/Menu.h"
#include "stage/ui/MenuItemSprite.h"
#include "stage/ui/MenuItemToggle.h"
#include "stage/ui/ProgressTimer.h"
#include "stage/ui/Scale9Sprite.h"
#include "usagi/BuildSettings.h"

using namespace stage;
using namespace gamestyle;

namespace {
// The local notifications set when the player leaves the meadow.
const char* const kPatsBackText = "撫でれるようになったので会いに行きませんか？";
const char* const kMissYouText = "うさぎが寂しがってるかもしれません！？";
constexpr int kMissYouDelay = 259200;
} // namespace

// --- input ---------------------------------------------------------------------------------------------

bool Game::onTouchBegan(Touch*) {
    return true;
}

void Game::onTouchMoved(Touch*) {}

void Game::onTouchEnded(Touch* touch) {
    formTimer = 0;
    kill(touch->getLocation());
    dataManager->save();
    showLabel();
}

bool Game::kill(Vec2 point) {
    const int v = formShown();
    bool ate = false;
    for (int i = 0; i < kCarrotSlots; ++i) {
        Food* cabbage = i < kCabbageSlots ? foods[static_cast<size_t>(i)] : nullptr;
        if (cabbage && cabbage->getBoundingBox().containsPoint(point)) {
            touchDisabled();
            if (rabbit) {
                rabbit->moveTo(cabbage->getPosition(), cabbage->getContentSize());
            }
            cabbage->kill();
            dataManager->addExp(2 * v + 10);
            dataManager->decCurrentNum();
            const auto now = Clock::now();
            dataManager->setLastSpawnTime(now);
            if (dataManager->getTutorialState() == 1) {
                dataManager->incTutorialState();
                // Once spawning is allowed, ten minutes' worth of cabbages arrive at once.
                dataManager->setLastSpawnTime(now - 600);
            }
            foods[static_cast<size_t>(i)] = nullptr;
            showAdd();
            ate = true;
            break;
        }
        Food2* carrot = foods2[static_cast<size_t>(i)];
        if (carrot && carrot->getBoundingBox().containsPoint(point)) {
            touchDisabled();
            if (rabbit) {
                rabbit->moveTo(carrot->getPosition(), carrot->getContentSize());
            }
            carrot->kill();
            dataManager->addExp(v);
            dataManager->decFood2CurrentNum();
            foods2[static_cast<size_t>(i)] = nullptr;
            showFood2Label();
            showAdd();
            ate = true;
            break;
        }
    }
    // A meal that has raised the level is the whole of this touch: a pat on top of the meal that
    // ends a round would already count towards the next round, and its level-up would skip the ending.
    if (ate && dataManager->levelUp()) {
        return false;
    }
    if (rabbit && rabbit->getBoundingBox().containsPoint(point)) {
        pat();
        return true;
    }
    return false;
}

void Game::pat() {
    const int t = dataManager->getTutorialState();
    if (t <= 1) {
        return;
    }
    if (t == 3) {
        dataManager->incTutorialState();
        dataManager->save();
    }
    if (dataManager->getPatNum() > 0) {
        rabbit->animPat();
        dataManager->decPatNum();
        dataManager->addExp(20 * formShown() + 20);
        // The share offer comes with the last pat of the first round, once per level reached, and
        // never over a level-up that is about to start.
        if (dataManager->getPatNum() == 0 && dataManager->getRound() == 1 &&
            dataManager->getTweetLevel() < dataManager->getLevel() && !dataManager->levelUp()) {
            dataManager->incTweetLevel();
            showTweetWindow();
        }
        dataManager->save();
        NativeCodeLauncher::cancelLocalNotification(1);
        NativeCodeLauncher::setLocalNotification(kPatsBackText, static_cast<int>(dataManager->recoveryTime()),
                                                 1);
        NativeCodeLauncher::cancelLocalNotification(2);
        NativeCodeLauncher::setLocalNotification(kMissYouText, kMissYouDelay, 2);
    } else {
        showAdd();
    }
}

bool Game::checkAdd() const {
    return dataManager->getCurrentNum() <= 0 && dataManager->getFood2CurrentNum() <= 0 &&
           dataManager->getPatNum() <= 0 && !adWindowShown;
}

void Game::showAdd() {
    // Over another window the ad window keeps its turn for a later tap.
    if (checkAdd() && !windowOpen()) {
        adWindowShown = true;
        showAdWindow(false);
    }
}

void Game::onAcceleration(const Acceleration& a) {
    if (shakeTimer < 0.1f) {
        return;
    }
    shakeTimer = 0;
    if (a.x > 1.0 || a.y > 1.0) {
        spawnFood2();
    }
}

void Game::onKeyReleased(int keyCode) {
    Log::debug("end ========== 0");
    const Director* director = Director::getInstance();
    // While the meadow comes or goes the key belongs to the scene on the other side.
    if (keyCode != EventListenerKeyboard::kKeyBack || director->isChangingScene()) {
        return;
    }
    if (getChildByTag(tag::Book)) {
        Log::debug("end ========== 1");
        removeChildByTag(tag::Book);
        removeDimUnlessWindowOpen();
        // Closed by the key as by its button, the book gives the top icon back.
        NativeCodeLauncher::showTopAdIcon();
    } else if (answerPending()) {
        // A window that asks something keeps the key from opening another one beneath it.
        return;
    } else if (getChildByTag(tag::AdWindow)) {
        Log::debug("end ========== 2");
        Director::getInstance()->end();
    } else {
        Log::debug("end ========== 3");
        showAdWindow(true);
    }
}

bool Game::answerPending() const {
    return getChildByTag(tag::MessageWindow) || getChildByTag(tag::ReviewWindow) ||
           getChildByTag(tag::ShareWindow);
}

bool Game::windowOpen() const {
    return answerPending() || getChildByTag(tag::AdWindow) || getChildByTag(tag::Book);
}
