/*
 * Runs the story on timed actions that load() starts together, while layout() only moves things
 * when the visible area changes and restarts nothing. The skip button, the back key and the
 * scroll's callback all lead to next(), which ignores them once a scene change is running. The
 * pictures and the skip menu are held as plain pointers to children that the layer keeps alive,
 * and they stay null when creation fails, so layout() tests them before use.
 */
#include "Ending2.h"

#include "BackKey.h"
#include "GameSound.h"
#include "SceneRoutes.h"
#include "SceneWithLayer.h"
#include "StoryPictures.h"
#include "StorySkip.h"
#include "stage/actions/ActionInstant.h"
#include "stage/actions/ActionInterval.h"
#include "stage/events/EventListenerTouchOneByOne.h"
#include "stage/events/NotificationCenter.h"
#include "stage/scene/Director.h"
#include "stage/scene/EventDispatcher.h"
#include "stage/scene/LayerColor.h"
#include "stage/scene/Sprite.h"
#include "stage/scene/TransitionShrinkGrow.h"

using namespace stage;

RefPtr<Scene> Ending2::createScene() {
    return sceneWithLayer<Ending2>();
}

RefPtr<Scene> route::endingStory() {
    return Ending2::createScene();
}

RefPtr<Ending2> Ending2::create() {
    return createNode<Ending2>();
}

bool Ending2::init() {
    if (!Layer::init()) {
        return false;
    }
    load();
    onBackKey(this, [this] { next(); });
    NotificationCenter::getInstance()->addObserver(this, Director::kVisibleAreaChanged, [this](Ref*) { layout(); });
    auto listener = EventListenerTouchOneByOne::create();
    listener->onTouchBegan = [this](Touch* t) { return onTouchBegan(t); };
    listener->onTouchEnded = [this](Touch* t) { onTouchEnded(t); };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, this);
    return true;
}

// Returning true claims the touch wherever it lands; onTouchEnded() then lets it end without
// effect.
bool Ending2::onTouchBegan(Touch*) {
    return true;
}

void Ending2::onTouchEnded(Touch*) {}

void Ending2::load() {
    GameSound::playMusic("op.mp3");
    if (auto after = Sprite::create("ed_1.png")) {
        after_ = after.get();
        addChild(after);
    }
    // Added after ed_1.png, so it lies on top and uncovers that picture as it fades: it stands for
    // 1 s, fades for 2.5 s and is invisible at 3.5 s.
    if (auto before = Sprite::create("ed_0.png")) {
        before_ = before.get();
        addChild(before);
        before->runAction(Sequence::create(DelayTime::create(1.0f), FadeOut::create(2.5f)));
    }
    auto veil = LayerColor::create({0, 0, 0, 0});
    addChild(veil);
    // The veil stays clear until 4 s, half a second after the dissolve, and at 6 s reaches opacity
    // 190 of 255, about 75 %.
    veil->runAction(Sequence::create(DelayTime::create(4.0f), FadeTo::create(2.0f, 190)));

    // SKIP is placed first: the story's lines keep clear of it.
    auto skip = makeSkipButton([this] { next(); });
    skip_ = skip.get();
    scroll_ = storypictures::addStoryScroll(this, "ed_2.png", skipItemOf(skip_), 1.1f, 30.0f, [this] { next(); });
    if (skip) {
        addChild(skip);
    }
    layout();
}

void Ending2::layout() {
    const Director* director = Director::getInstance();
    const Size size = director->getVisibleSize();
    const Vec2 origin = director->getVisibleOrigin();
    const Vec2 centre(origin.x + size.width / 2, origin.y + size.height / 2);
    for (Sprite* picture : {after_, before_}) {
        if (picture) {
            picture->setPosition(centre);
        }
    }
    // SKIP first: the lines keep clear of where it now is.
    if (skip_) {
        placeSkipButton(*skip_);
    }
    if (scroll_) {
        scroll_->layout();
    }
}

void Ending2::next() {
    // SKIP in the last moment of the scroll must not start the meadow (and count a start) twice.
    Director* director = Director::getInstance();
    if (director->isChangingScene()) {
        return;
    }
    director->replaceScene(TransitionShrinkGrow::create(0.5f, route::game()));
}
