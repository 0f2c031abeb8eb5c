#pragma once
#include <functional>
#include <memory>
#include <string>

#include "PushBackend.h"
#include "stage/base/Value.h"

namespace growthpush {

/// Our layer over the push-notification kit: start-up, device registration, events, and the hand-over of
/// a notification the player opened. It keeps the service's state for the state dump (without the
/// credential: only whether one was given) and forwards to the back end.
class GrowthPush {
public:
    /// Starts the service for the app `applicationId` with its credential; `environment` is the
    /// service's environment code.
    static void initialize(int applicationId, const std::string& credentialId, int environment, bool debug);
    /// Registers the device with the sender id; ignored, with a log line, before initialize.
    static void registerDeviceToken(const std::string& senderId);
    /// Reports an event with a name and a value.
    static void trackEvent(const std::string& name, const std::string& value);
    /// The handler of opened notifications (one; a new one replaces it, an empty one removes it).
    static void setOpenNotificationCallback(std::function<void(stage::Value)> callback);
    /// Hands the payload of a notification the player opened to the handler; without a handler it is
    /// dropped with a log line.
    static void deliverOpenedNotification(stage::Value payload);

    /// {"initialized": bool, "environment": int, "debug": bool, "credential_set": bool,
    /// "registered": bool, "events": [[name, value], ...], "callback": bool}.
    static stage::Value state();
    /// The back end that calls go to; null brings back the desktop one (state only).
    static void setBackend(std::unique_ptr<PushBackend> backend);
    /// Forgets all state and the handler, and brings back the desktop back end.
    static void reset();
};

} // namespace growthpush
