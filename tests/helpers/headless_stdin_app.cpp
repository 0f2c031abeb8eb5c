// A tiny stage run headless with its commands on standard input: a tap moves a marker to where
// the finger was lifted. The step-by-step automation test drives it through pipes.
#include "stage/base/Log.h"
#include "stage/events/EventListenerTouchOneByOne.h"
#include "stage/headless/Headless.h"
#include "stage/scene/Application.h"
#include "stage/scene/Director.h"
#include "stage/scene/EventDispatcher.h"
#include "stage/scene/Layer.h"
#include "stage/scene/Scene.h"

namespace {

class TapApp : public stage::Application {
public:
    bool applicationDidFinishLaunching() override {
        stage::RefPtr<stage::Scene> scene = stage::Scene::create();
        stage::RefPtr<stage::Layer> layer = stage::Layer::create();
        stage::RefPtr<stage::Node> marker = stage::Node::create();
        layer->addChild(marker, 0, 1);
        scene->addChild(layer);
        stage::RefPtr<stage::EventListenerTouchOneByOne> touch = stage::EventListenerTouchOneByOne::create();
        touch->onTouchBegan = [](stage::Touch*) { return true; };
        stage::Node* m = marker.get();
        touch->onTouchEnded = [m](stage::Touch* t) { m->setPosition(t->getLocation()); };
        stage::Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(
            touch, layer.get());
        stage::Director::getInstance()->runWithScene(scene);
        return true;
    }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
};

} // namespace

int main() {
    stage::Log::setEcho(false);
    TapApp app;
    stage::Headless::RunOptions run;
    run.script = "-";
    run.options.epoch = 1'000'000;
    return stage::Headless::run(app, run);
}
