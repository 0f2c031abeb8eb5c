#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "stage/net/HttpResponse.h"

namespace stage {

/// One GET request: where, which header lines, how large a body may grow, and who hears the answer.
struct HttpRequest {
    using Handler = std::function<void(const HttpResponse&)>;

    /// Used when the caller sets no limit of its own.
    static constexpr std::size_t kDefaultMaxBodyBytes = 1024 * 1024;

    /// An absolute http:// or https:// address; any other scheme fails without a connection.
    std::string url;
    /// Whole header lines, "Name: value".
    std::vector<std::string> headers;
    /// A body that grows past this fails the request ("body too large"); nothing of it is kept.
    std::size_t maxBodyBytes = kDefaultMaxBodyBytes;
    /// Runs once, on the main thread, unless `owner` is set and has expired by then.
    Handler onComplete;
    /// The object the handler belongs to. Once it is gone the answer is dropped unheard, so a
    /// handler never runs against a store or scene that no longer exists.
    std::weak_ptr<const void> owner;
    /// True when `owner` was set (an empty weak pointer cannot tell "never set" from "expired").
    bool hasOwner = false;

    /// Sets `owner` from a token the owner keeps for as long as it lives.
    void setOwner(const std::shared_ptr<const void>& token) {
        owner = token;
        hasOwner = true;
    }
};

} // namespace stage
