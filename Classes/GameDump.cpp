/*
 * Registers the game's sections of the headless state dump. Each section is a callback that looks
 * up the current state when it is called and captures nothing, so it depends on no particular
 * layer being alive.
 */
#include "GameDump.h"

#include "Book.h"
#include "DataManager.h"
#include "GameTags.h"
#include "kits/GrowthPush.h"
#include "kits/NendIconModule.h"
#include "services/Services.h"
#include "stage/base/ValueJson.h"
#include "stage/headless/Headless.h"
#include "stage/io/UserDefault.h"
#include "stage/scene/Director.h"
#include "stage/scene/Scene.h"
#include "stage/ui/PageView.h"

using stage::Headless;

namespace {
// The open book of the running meadow, null when there is none.
const Book* openBook() {
    // Expects the Game layer as the first child of the scene, as createScene() builds it; without
    // a scene, a child or a book the result is null.
    const stage::Scene* scene = stage::Director::getInstance()->getStageScene();
    if (!scene || scene->getChildren().empty()) {
        return nullptr;
    }
    return dynamic_cast<const Book*>(scene->getChildren().front()->getChildByTag(tag::Book));
}
} // namespace

void GameDump::install() {
    Headless::addDumpSection("data", [] { return stage::toJson(DataManager::getInstance()->snapshot()); });
    Headless::addDumpSection("settings", [] {
        // The default of 1 matches the meadow's own, so a setting never stored is reported as
        // sound on.
        return nlohmann::json{
            {"keysound", stage::UserDefault::getInstance().getIntegerForKey("keysound", 1)}};
    });
    Headless::addDumpSection("calls", [] { return stage::toJson(usagi::Services::active().keptCalls()); });
    // Both icon-view sets, and the push service beside them under "push".
    Headless::addDumpSection("ads", [] {
        nlohmann::json ads = stage::toJson(NendIconModule::state());
        ads["push"] = stage::toJson(growthpush::GrowthPush::state());
        return ads;
    });
    Headless::addDumpSection("book", []() -> nlohmann::json {
        const Book* book = openBook();
        const stage::PageView* pages = book ? book->pageView() : nullptr;
        // With no book open the section is a JSON null.
        if (!pages) {
            return nullptr;
        }
        return {{"pages", pages->getPageCount()}, {"current", pages->getCurrentPageIndex()}};
    });
}
