/*
 * Runs a step at once when its group of files is there, otherwise checks every 0.1 s on the
 * owner's schedule until it is.
 */
#include "ResourceGroups.h"

#include "stage/base/Log.h"
#include "stage/io/FileUtils.h"

using namespace stage;

namespace resources {

void whenArrived(Node* owner, const std::string& group, std::function<void()> then) {
    if (!FileUtils::getInstance().resourcesPending(group)) {
        then();
        return;
    }
    // The key names the group, so an owner can wait for two groups side by side but only once for
    // each.
    const std::string key = "resources:" + group;
    if (owner->isScheduled(key)) {
        return;
    }
    Log::write("resources: waiting for the %s files", group.c_str());
    owner->schedule(
        [owner, group, key, then = std::move(then)](float) {
            if (FileUtils::getInstance().resourcesPending(group)) {
                return;
            }
            owner->unschedule(key);
            then();
        },
        0.1f, key);
}

} // namespace resources
