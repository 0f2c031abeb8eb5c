// The page fetches the resources of the later scenes after its first frame (web/page/loader.js);
// until they are all in the file system, the engine reports them pending and the splash waits.
#include <emscripten.h>

#include "stage/io/FileUtils.h"

namespace {

EM_JS(int, usagi_web_resources_pending, (), { return Module['usagiResourcesPending'] ? 1 : 0; });

// Installed before main(): the first scene may ask at once.
const bool kInstalled = [] {
    stage::FileUtils::getInstance().setResourcesPendingCheck([] { return usagi_web_resources_pending() != 0; });
    return true;
}();

} // namespace
