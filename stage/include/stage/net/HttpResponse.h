#pragma once
#include <string>

namespace stage {

/// What became of one request, handed to its completion handler on the main thread.
struct HttpResponse {
    /// The transfer finished and the server answered with a status from 200 to 299.
    bool succeeded = false;
    /// The HTTP status of the last response (after redirects); 0 when none arrived.
    long status = 0;
    /// The body bytes as they arrived (may hold NUL bytes); empty on a transfer error.
    std::string body;
    /// Why the request failed, for the log; empty on success.
    std::string error;
};

} // namespace stage
