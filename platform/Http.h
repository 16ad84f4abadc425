// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Dispatch.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// HTTP GET on worker threads. The body is handed to a function that still runs on the worker
// thread, so a reply is read into plain values there; only the task that function returns
// reaches the main thread, through the main dispatcher.
//
// The client itself (libcurl) lives in its own library, TamsuHttp, which only the programs that
// fetch link: the application and the rate tests. The engine starts its requests through
// `fetch`, so a program without that library (the command-line driver) loads no HTTP client.
namespace tamsu::platform {

struct HttpOptions {
    double timeoutSeconds = 10;            // the whole transfer, connecting included
    size_t maxBodyBytes = 4 * 1024 * 1024; // a longer body is a failed transfer
};

// Runs on the worker thread with the body of a completed transfer, whatever its HTTP status,
// or nothing when the transfer failed (refused address, network error, time-out, certificate,
// a body over the cap). Returns the task to run on the main thread.
using BodyHandler = std::function<Task(std::optional<std::string> body)>;

// The way a GET is started. TamsuHttp installs its `httpGet` when a program links it; without
// one every request fails at once (its handler gets nothing, its task runs on the main thread).
using HttpFetch = void (*)(std::string url, const HttpOptions& options, BodyHandler onBody);
void setHttpFetch(HttpFetch get);
HttpFetch httpFetch();

// Starts a GET through the installed fetch, with the same promises as httpGet.
void fetch(std::string url, const HttpOptions& options, BodyHandler onBody);

// A body handler in the common form: `parse` turns the body into a plain value on the worker
// thread, `done` gets that value on the main thread.
template <class T>
BodyHandler reading(std::function<T(const std::optional<std::string>&)> parse,
                    std::function<void(T)> done)
{
    return [parse = std::move(parse),
            done = std::move(done)](std::optional<std::string> body) mutable -> Task {
        auto result = std::make_shared<T>(parse(body));
        return [done = std::move(done), result] { done(std::move(*result)); };
    };
}

template <class T>
void fetch(std::string url, const HttpOptions& options,
           std::function<T(const std::optional<std::string>&)> parse, std::function<void(T)> done)
{
    fetch(std::move(url), options, reading<T>(std::move(parse), std::move(done)));
}

// In TamsuHttp only:

// Only https:// is fetched, except plain http:// to a loopback address given as a literal
// (127.0.0.0/8 or [::1]), which is what a local test server listens on.
bool isAllowedUrl(std::string_view url);

// Starts a GET with libcurl. `onBody` is called exactly once on a worker thread and its task is
// posted to the main thread, unless the process is shutting down first. Never blocks the caller.
void httpGet(std::string url, const HttpOptions& options, BodyHandler onBody);

template <class T>
void httpGet(std::string url, const HttpOptions& options,
             std::function<T(const std::optional<std::string>&)> parse, std::function<void(T)> done)
{
    httpGet(std::move(url), options, reading<T>(std::move(parse), std::move(done)));
}

} // namespace tamsu::platform
