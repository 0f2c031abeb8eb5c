#include "Splash.h"

#include "SceneRoutes.h"
#include "SceneWithLayer.h"

#include "DataManager.h"
#include "ResourceGroups.h"
#include "stage/scene/Director.h"
#include "stage/scene/Sprite.h"
#include "stage/io/FileUtils.h"
#include "stage/scene/TransitionFade.h"

using namespace stage;

RefPtr<Scene> Splash::createScene() {
    return sceneWithLayer<Splash>();
}

RefPtr<Scene> route::splash() {
    return Splash::createScene();
}

RefPtr<Splash> Splash::create() {
    return createNode<Splash>();
}

bool Splash::init() {
    if (!Layer::init()) {
        return false;
    }
    const Director* director = Director::getInstance();
    const Size size = director->getVisibleSize();
    const Vec2 origin = director->getVisibleOrigin();
    if (auto picture = Sprite::create("splash.png")) {
        picture->setPosition(origin.x + size.width / 2, origin.y + size.height / 2);
        addChild(picture, 0);
    }
    // Asked now, so that a page fetches this group first.
    FileUtils::getInstance().resourcesPending(nextGroup());
    scheduleOnce([this](float dt) { gameStart(dt); }, 1.5f, "gameStart");
    return true;
}

const char* Splash::nextGroup() {
    return DataManager::getInstance()->getNumStart() == 0 ? resources::kOpening : resources::kMeadow;
}

void Splash::gameStart(float) {
    // The next scene's pictures and sounds may still be arriving (a web page fetches them after
    // this first scene is up): the splash stays until they are there.
    if (FileUtils::getInstance().resourcesPending(nextGroup())) {
        scheduleOnce([this](float dt) { gameStart(dt); }, 0.1f, "gameStart");
        return;
    }
    DataManager* data = DataManager::getInstance();
    data->load();
    RefPtr<Scene> next = data->getNumStart() == 0 ? route::opening() : route::game();
    Director::getInstance()->replaceScene(TransitionFade::create(0.5f, next));
}
