#include "Splash.h"

#include "SceneRoutes.h"
#include "SceneWithLayer.h"

#include "DataManager.h"
#include "ResourceGroups.h"
#include "StoryPictures.h"
#include "stage/events/NotificationCenter.h"
#include "stage/scene/Director.h"
#include "stage/scene/Sprite.h"
#include "stage/io/FileUtils.h"
#include "stage/scene/TransitionFade.h"

using namespace stage;

namespace {
constexpr float kTitleWidth = 612;
} // namespace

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
    // The title's plate is 600 points wide with its outline: on a narrower screen the picture is
    // scaled down until the title is whole.
    storypictures::FittedPicture* picture = storypictures::addFittedPicture(this, "splash.png", kTitleWidth);
    if (picture) {
        NotificationCenter::getInstance()->addObserver(this, Director::kVisibleAreaChanged,
                                                       [picture](Ref*) { picture->layout(); });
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
