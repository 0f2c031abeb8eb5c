#include "GrowthPush.h"

#include <utility>
#include <vector>

#include "stage/base/Log.h"

namespace growthpush {

namespace {

struct Push {
    bool initialized = false;
    int environment = 0;
    bool debug = false;
    bool credentialSet = false;
    bool registered = false;
    std::vector<std::pair<std::string, std::string>> events;
    std::function<void(stage::Value)> callback;
    std::unique_ptr<PushBackend> backend;
};

Push& push() {
    static Push p;
    return p;
}

} // namespace

void GrowthPush::initialize(int applicationId, const std::string& credentialId, int environment, bool debug) {
    Push& p = push();
    p.initialized = true;
    p.environment = environment;
    p.debug = debug;
    p.credentialSet = !credentialId.empty();
    // Neither the application id nor the credential goes into the log. A missing credential means
    // no notification will ever arrive, which a maintainer must hear of; the rest is start-up trace.
    {
        const stage::Log::AsDebug trace(p.credentialSet);
        stage::Log::writeTagged("push", "initialised (environment %d, debug %s, credential %s)", environment,
                                debug ? "on" : "off", p.credentialSet ? "set" : "missing");
    }
    if (p.backend) {
        p.backend->initialize(applicationId, credentialId, environment, debug);
    }
}

void GrowthPush::registerDeviceToken(const std::string& senderId) {
    Push& p = push();
    if (!p.initialized) {
        stage::Log::writeTagged("push", "device registration ignored: service not initialised");
        return;
    }
    p.registered = true;
    if (p.backend) {
        p.backend->registerDeviceToken(senderId);
    }
}

void GrowthPush::trackEvent(const std::string& name, const std::string& value) {
    Push& p = push();
    p.events.emplace_back(name, value);
    if (p.backend) {
        p.backend->trackEvent(name, value);
    }
}

void GrowthPush::setOpenNotificationCallback(std::function<void(stage::Value)> callback) {
    push().callback = std::move(callback);
}

void GrowthPush::deliverOpenedNotification(stage::Value payload) {
    // A copy, so that the handler may replace or remove itself while it runs.
    const auto callback = push().callback;
    if (!callback) {
        stage::Log::writeTagged("push", "opened notification dropped: no handler");
        return;
    }
    callback(std::move(payload));
}

stage::Value GrowthPush::state() {
    const Push& p = push();
    stage::ValueVector events;
    for (const auto& [name, value] : p.events) {
        // Built element by element: a braced list of two Values trips a false array-bounds warning in
        // GCC 12.
        stage::ValueVector event;
        event.reserve(2);
        event.emplace_back(name);
        event.emplace_back(value);
        events.emplace_back(std::move(event));
    }
    stage::ValueMap out;
    out["initialized"] = p.initialized;
    out["environment"] = p.environment;
    out["debug"] = p.debug;
    out["credential_set"] = p.credentialSet;
    out["registered"] = p.registered;
    out["events"] = std::move(events);
    out["callback"] = static_cast<bool>(p.callback);
    return out;
}

void GrowthPush::setBackend(std::unique_ptr<PushBackend> backend) {
    push().backend = std::move(backend);
}

void GrowthPush::reset() {
    push() = Push{};
}

} // namespace growthpush
