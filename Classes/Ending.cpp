/*
 * Puts the picture and both buttons into one container layer, so that a change of the visible area
 * is met by dropping the container and building it anew from the current sizes. The story button
 * swaps scenes at once; the back button and the back key share back(), which wraps the meadow in a
 * transition. Neither exit does anything while the director is already changing scenes. Game
 * reaches this screen through route::ending().
 */
#include "Ending.h"

#include "BackKey.h"
#include "SceneRoutes.h"
#include "SceneWithLayer.h"
#include "WindowStyle.h"
#include "stage/base/Log.h"
#include "stage/events/NotificationCenter.h"
#include "stage/render/SpriteFrameCache.h"
#include "stage/scene/Director.h"
#include "stage/scene/Sprite.h"
#include "stage/scene/TransitionShrinkGrow.h"

using namespace stage;

RefPtr<Scene> Ending::createScene() {
    return sceneWithLayer<Ending>();
}

RefPtr<Scene> route::ending() {
    return Ending::createScene();
}

RefPtr<Ending> Ending::create() {
    return createNode<Ending>();
}

bool Ending::init() {
    if (!Layer::init()) {
        return false;
    }
    load();
    onBackKey(this, [this] { back(); });
    NotificationCenter::getInstance()->addObserver(this, Director::kVisibleAreaChanged, [this](Ref*) {
        // Tag 0 is the container that load() adds last; without its removal the rebuilt screen
        // would lie over the old one.
        removeChildByTag(0);
        load();
    });
    return true;
}

void Ending::load() {
    const Director* director = Director::getInstance();
    const Size size = director->getVisibleSize();
    const Vec2 origin = director->getVisibleOrigin();
    const float centreX = origin.x + size.width / 2;
    // The buttons live in a character sheet that the meadow has loaded; loading it again is free,
    // and a screen reached another way still has its buttons.
    SpriteFrameCache::getInstance().addSpriteFramesWithFile("rabbit2.plist", "rabbit2.pvr.ccz");

    auto container = Layer::create();
    if (auto background = Sprite::create("background.jpg")) {
        background->setPosition(centreX, origin.y + size.height / 2);
        container->addChild(background);
    }
    if (auto picture = Sprite::create("complete_01.png")) {
        picture->setPosition(centreX, 0.65f * size.height);
        // Its words are part of the picture: on a narrow screen it is made smaller, never cut.
        const float room = director->getSafeRect().size.width - 2 * windowstyle::kWindowMargin;
        if (picture->getContentSize().width > room) {
            // A picture 600 wide with room for 480 is scaled by 480 / 600 = 0.8; one that fits
            // keeps its full size.
            picture->setScale(room / picture->getContentSize().width);
        }
        container->addChild(picture);
    }
    windowstyle::addFrameButton(container.get(), "complete_02.png", {centreX, 0.25f * size.height},
                                [this](Ref*) { next(); });
    windowstyle::addFrameButton(container.get(), "complete_03.png", {centreX, 0.16f * size.height},
                                [this](Ref*) { back(); });
    addChild(container, 0, 0);
}

void Ending::next() {
    // A second tap during a running change is dropped, so the story is not started twice.
    if (!Director::getInstance()->isChangingScene()) {
        Director::getInstance()->replaceScene(route::endingStory());
    }
}

void Ending::back() {
    if (!Director::getInstance()->isChangingScene()) {
        Director::getInstance()->replaceScene(TransitionShrinkGrow::create(0.5f, route::game()));
    }
}
