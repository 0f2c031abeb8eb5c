#include "Opening.h"

#include "BackKey.h"
#include "ResourceGroups.h"
#include "SceneRoutes.h"
#include "SceneWithLayer.h"

#include "GameSound.h"
#include "StoryPictures.h"
#include "StorySkip.h"
#include "stage/actions/ActionInstant.h"
#include "stage/actions/ActionInterval.h"
#include "stage/events/NotificationCenter.h"
#include "stage/scene/Director.h"
#include "stage/scene/LayerColor.h"
#include "stage/scene/Sprite.h"
#include "stage/scene/TransitionFade.h"

using namespace stage;

RefPtr<Scene> Opening::createScene() {
    return sceneWithLayer<Opening>();
}

RefPtr<Scene> route::opening() {
    return Opening::createScene();
}

RefPtr<Opening> Opening::create() {
    return createNode<Opening>();
}

bool Opening::init() {
    if (!Layer::init()) {
        return false;
    }
    // The night sky is a background: on a narrow screen its sides may be cut.
    if (auto picture = Sprite::create("op.jpg")) {
        background_ = picture.get();
        addChild(picture, 0);
    }
    load();
    layout();
    onBackKey(this, [this] { next(); });
    NotificationCenter::getInstance()->addObserver(this, Director::kVisibleAreaChanged, [this](Ref*) { layout(); });
    return true;
}

void Opening::layout() {
    const Director* director = Director::getInstance();
    const Size size = director->getVisibleSize();
    const Vec2 origin = director->getVisibleOrigin();
    if (background_) {
        background_->setPosition(origin.x + size.width / 2, origin.y + size.height / 2);
    }
    // SKIP first: the lines keep clear of where it now is.
    if (skip_) {
        placeSkipButton(*skip_);
    }
    if (scroll_) {
        scroll_->layout();
    }
}

void Opening::load() {
    GameSound::playMusic("op.mp3");
    auto veil = LayerColor::create({0, 0, 0, 0});
    addChild(veil);
    veil->runAction(FadeTo::create(1.0f, 190));

    // SKIP is placed first: the story's lines keep clear of it.
    auto skip = makeSkipButton([this] { next(); });
    skip_ = skip.get();
    scroll_ = storypictures::addStoryScroll(this, "op_txt.png", skipItemOf(skip_), 0.1f, 30.0f, [this] { next(); });
    if (skip) {
        addChild(skip);
    }
}

void Opening::next() {
    // A tap on SKIP in the last moment of the scroll must not start the meadow (and count a start) twice.
    Director* director = Director::getInstance();
    if (director->isChangingScene()) {
        return;
    }
    // The opening's last picture stays until the meadow's files are there.
    resources::whenArrived(this, resources::kMeadow, [] {
        Director* director = Director::getInstance();
        if (!director->isChangingScene()) {
            director->replaceScene(TransitionFade::create(0.5f, route::game()));
        }
    });
}
