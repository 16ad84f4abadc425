// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Http.h"

namespace tamsu::platform {

namespace {

// Constant-initialised, so TamsuHttp's initialiser may set it before main in any order.
HttpFetch installedFetch = nullptr;

} // namespace

void setHttpFetch(HttpFetch get)
{
    installedFetch = get;
}

HttpFetch httpFetch()
{
    return installedFetch;
}

void fetch(std::string url, const HttpOptions& options, BodyHandler onBody)
{
    if (installedFetch) {
        installedFetch(std::move(url), options, std::move(onBody));
        return;
    }
    postToMain(onBody(std::nullopt));
}

} // namespace tamsu::platform
