#pragma once
#include <string>

namespace growthpush {

/// What sits behind GrowthPush: the push service's kit on a device, nothing on the desktop (where the
/// layer's own state is all there is).
class PushBackend {
public:
    virtual ~PushBackend() = default;

    /// Starts the service. The credential must not be logged or kept where it could be read back.
    virtual void initialize(int applicationId, const std::string& credentialId, int environment,
                            bool debug) = 0;
    /// Registers this device for pushes from `senderId`.
    virtual void registerDeviceToken(const std::string& senderId) = 0;
    /// Reports one event.
    virtual void trackEvent(const std::string& name, const std::string& value) = 0;
};

} // namespace growthpush
