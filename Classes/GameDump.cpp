#include "GameDump.h"

#include "DataManager.h"
#include "kits/GrowthPush.h"
#include "kits/NendIconModule.h"
#include "services/Services.h"
#include "stage/base/ValueJson.h"
#include "stage/headless/Headless.h"
#include "stage/io/UserDefault.h"

using stage::Headless;

void GameDump::install() {
    Headless::addDumpSection("data", [] { return stage::toJson(DataManager::getInstance()->snapshot()); });
    Headless::addDumpSection("info",
                             [] { return stage::toJson(DataManager::getInstance()->infoSnapshot()); });
    Headless::addDumpSection("settings", [] {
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
}
