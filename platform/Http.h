#pragma once

#include "platform/Dispatch.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// HTTP GET on worker threads with libcurl. The body is handed to a function that still runs on
// the worker thread, so a reply is read into plain values there; only the task that function
// returns reaches the main thread, through the main dispatcher.
namespace tamsu::platform {

struct HttpOptions {
    double timeoutSeconds = 10;            // the whole transfer, connecting included
    size_t maxBodyBytes = 4 * 1024 * 1024; // a longer body is a failed transfer
};

// Only https:// is fetched, except plain http:// to a loopback address given as a literal
// (127.0.0.0/8 or [::1]), which is what a local test server listens on.
bool isAllowedUrl(std::string_view url);

// Runs on the worker thread with the body of a completed transfer, whatever its HTTP status,
// or nothing when the transfer failed (refused address, network error, time-out, certificate,
// a body over the cap). Returns the task to run on the main thread.
using BodyHandler = std::function<Task(std::optional<std::string> body)>;

// Starts a GET. `onBody` is called exactly once on a worker thread and its task is posted to
// the main thread, unless the process is shutting down first. Never blocks the caller.
void httpGet(std::string url, const HttpOptions& options, BodyHandler onBody);

// The common form: `parse` turns the body into a plain value on the worker thread, `done` gets
// that value on the main thread.
template <class T>
void httpGet(std::string url, const HttpOptions& options,
             std::function<T(const std::optional<std::string>&)> parse, std::function<void(T)> done)
{
    httpGet(std::move(url), options,
            [parse = std::move(parse),
             done = std::move(done)](std::optional<std::string> body) mutable -> Task {
                auto result = std::make_shared<T>(parse(body));
                return [done = std::move(done), result] { done(std::move(*result)); };
            });
}

} // namespace tamsu::platform
