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
    const Director* director = Director::getInstance();
    const Size size = director->getVisibleSize();
    const Vec2 origin = director->getVisibleOrigin();
    // The night sky is a background: on a narrow screen its sides may be cut.
    if (auto picture = Sprite::create("op.jpg")) {
        picture->setPosition(origin.x + size.width / 2, origin.y + size.height / 2);
        addChild(picture, 0);
    }
    load();
    onBackKey(this, [this] { next(); });
    return true;
}

void Opening::load() {
    GameSound::playMusic("op.mp3");
    auto veil = LayerColor::create({0, 0, 0, 0});
    addChild(veil);
    veil->runAction(FadeTo::create(1.0f, 190));

    // SKIP is placed first: the story's lines keep clear of it.
    auto skip = makeSkipButton([this] { next(); });
    const Node* skipItem = skip && !skip->getChildren().empty() ? skip->getChildren().front().get() : nullptr;
    storypictures::addStoryScroll(this, "op_txt.png", skipItem, 0.1f, 30.0f, [this] { next(); });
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
