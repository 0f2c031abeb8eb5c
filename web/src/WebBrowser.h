#pragma once
#include <memory>

#include "services/WebServices.h"

namespace usagi {

/// The page's own Browser: new tabs, the share sheet and notifications through the page's script.
std::unique_ptr<Browser> makePageBrowser();

} // namespace usagi
