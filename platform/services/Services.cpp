#include "Services.h"

#include "DesktopServices.h"

namespace usagi {

namespace {
// Function-local so that the first use, however early in start-up, finds it constructed.
std::unique_ptr<Services>& slot() {
    static std::unique_ptr<Services> active = std::make_unique<DesktopServices>();
    return active;
}
} // namespace

void Services::install(std::unique_ptr<Services> services) {
    slot() = services ? std::move(services) : std::make_unique<DesktopServices>();
}

Services& Services::active() {
    return *slot();
}

} // namespace usagi
