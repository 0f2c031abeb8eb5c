#include "Opening.h"

#include "BackKey.h"
#include "ResourceGroups.h"
#include "SceneRoutes.h"
#include "SceneWithLayer.h"

#include "GameSound.h"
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
    if (auto picture = Sprite::create("op.jpg")) {
        picture->setPosition(origin.x + size.width / 2, origin.y + size.height / 2);
        addChild(picture, 0);
    }
    load();
    showSkipBtn();
    onBackKey(this, [this] { next(); });
    return true;
}

void Opening::load() {
    GameSound::playMusic("op.mp3");
    const Director* director = Director::getInstance();
    const Size size = director->getVisibleSize();
    const Vec2 origin = director->getVisibleOrigin();

    auto veil = LayerColor::create({0, 0, 0, 0});
    addChild(veil);
    veil->runAction(FadeTo::create(1.0f, 190));

    auto text = Sprite::create("op_txt.png");
    if (!text) {
        return;
    }
    text->setAnchorPoint({0.5f, 1});
    text->setPosition(origin.x + size.width / 2, 0);
    addChild(text);
    text->runAction(Sequence::create(DelayTime::create(0.1f),
                                     MoveBy::create(30.0f, {0, size.height + text->getContentSize().height}),
                                     CallFunc::create([this] { next(); })));
}

void Opening::showSkipBtn() {
    if (auto skip = makeSkipButton([this] { next(); })) {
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
