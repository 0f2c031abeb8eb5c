/*
 * Listens for key releases on behalf of one node and passes on just the back key; scene graph
 * priority ties the listener to `owner`.
 */
#include "BackKey.h"

#include "stage/events/EventListenerKeyboard.h"
#include "stage/scene/Director.h"
#include "stage/scene/EventDispatcher.h"

using namespace stage;

void onBackKey(Node* owner, std::function<void()> onBack) {
    auto keys = EventListenerKeyboard::create();
    keys->onKeyReleased = [onBack = std::move(onBack)](int code) {
        if (code == EventListenerKeyboard::kKeyBack) {
            onBack();
        }
    };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys, owner);
}
