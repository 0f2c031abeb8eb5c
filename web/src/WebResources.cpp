// The page fetches the resources of the later scenes after its first frame, a group at a time
// (web/page/loader.js); until a group is all in the file system, the engine reports it pending and
// the scene that needs it waits. Asking for a group that has not arrived moves it to the front.
#include <emscripten.h>

#include "stage/io/FileUtils.h"

namespace {

EM_JS(int, usagi_web_group_pending, (const char* group), {
    var pending = Module['usagiGroupPending'];
    return pending && pending(UTF8ToString(group)) ? 1 : 0;
});

// Installed before main(): the first scene may ask at once.
const bool kInstalled = [] {
    stage::FileUtils::getInstance().setResourcesPendingCheck(
        [](const std::string& group) { return usagi_web_group_pending(group.c_str()) != 0; });
    return true;
}();

} // namespace
