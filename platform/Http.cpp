// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Http.h"

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <curl/curl.h>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace tamsu::platform {

namespace {

constexpr size_t maxWorkers = 4; // requests beyond this wait for a free worker

struct Job {
    std::string url;
    HttpOptions options;
    BodyHandler onBody;
};

// Where the body of one transfer collects, with its cap.
struct Sink {
    std::string body;
    size_t max = 0;
};

size_t collect(char* data, size_t size, size_t count, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    size_t length = size * count;
    if (length > sink->max - sink->body.size())
        return 0; // fewer bytes than offered: libcurl ends the transfer with an error
    sink->body.append(data, length);
    return length;
}

// Called by libcurl during a transfer; a non-zero answer aborts it (at shutdown).
int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<std::atomic<bool>*>(user)->load() ? 1 : 0;
}

struct UrlParts {
    std::string scheme;
    std::string host;
};

std::optional<UrlParts> splitUrl(std::string_view url)
{
    CURLU* handle = curl_url();
    if (!handle)
        return std::nullopt;
    std::optional<UrlParts> parts;
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_set(handle, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK)
        parts = UrlParts{scheme, host};
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(handle);
    return parts;
}

bool isLoopbackLiteral(const std::string& host)
{
    if (host == "[::1]")
        return true;
    unsigned char address[4];
    return inet_pton(AF_INET, host.c_str(), address) == 1 && address[0] == 127;
}

class Client {
public:
    Client() { curl_global_init(CURL_GLOBAL_DEFAULT); }

    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // At exit: running transfers are woken and abort at once, queued ones never start. The
    // process does not wait for a reply that may take seconds to come.
    ~Client()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            for (CURLM* multi : running)
                curl_multi_wakeup(multi);
        }
        wake.notify_all();
        for (std::thread& t : threads)
            t.join();
        curl_global_cleanup();
    }

    void start(Job job)
    {
        std::lock_guard lock(mutex);
        jobs.push_back(std::move(job));
        if (idle == 0 && threads.size() < maxWorkers)
            threads.emplace_back([this] { work(); });
        wake.notify_one();
    }

private:
    void work()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                ++idle;
                wake.wait(lock, [this] { return stopping || !jobs.empty(); });
                --idle;
                if (stopping)
                    return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            Task task = job.onBody(perform(job));
            if (!stopping)
                postToMain(std::move(task));
        }
    }

    std::optional<std::string> perform(const Job& job)
    {
        std::optional<UrlParts> parts = splitUrl(job.url);
        if (!parts || !isAllowedUrl(job.url))
            return std::nullopt;
        CURL* curl = curl_easy_init();
        if (!curl)
            return std::nullopt;
        Sink sink{{}, job.options.maxBodyBytes};
        long timeout = static_cast<long>(job.options.timeoutSeconds * 1000);
        bool loopback = parts->scheme == "http";
        curl_easy_setopt(curl, CURLOPT_URL, job.url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, loopback ? "http" : "https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
        if (loopback)
            curl_easy_setopt(curl, CURLOPT_PROXY, ""); // a proxy never sits before 127.0.0.1
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeout);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "Tamsu/1.0");
        curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, ""); // the cap counts decoded bytes
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(job.options.maxBodyBytes));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &stopping);
        CURLcode result = transfer(curl);
        curl_easy_cleanup(curl);
        if (result != CURLE_OK)
            return std::nullopt;
        return std::move(sink.body);
    }

    // Runs one transfer on a multi handle of its own, so that the destructor can wake it from
    // its wait for the network; a plain easy transfer would notice only at its next progress
    // call, up to a second later.
    CURLcode transfer(CURL* curl)
    {
        CURLM* multi = curl_multi_init();
        if (!multi)
            return CURLE_OUT_OF_MEMORY;
        curl_multi_add_handle(multi, curl);
        {
            std::lock_guard lock(mutex);
            running.push_back(multi);
        }
        CURLcode result = CURLE_ABORTED_BY_CALLBACK;
        int active = 1;
        while (!stopping) {
            if (curl_multi_perform(multi, &active) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            if (active == 0) {
                int left = 0;
                while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
                    if (message->msg == CURLMSG_DONE)
                        result = message->data.result;
                }
                break;
            }
            if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
        }
        {
            std::lock_guard lock(mutex);
            std::erase(running, multi);
        }
        curl_multi_remove_handle(multi, curl);
        curl_multi_cleanup(multi);
        return result;
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::vector<CURLM*> running; // the transfers under way, to be woken at exit
    std::deque<Job> jobs;
    std::vector<std::thread> threads;
    size_t idle = 0;
    std::atomic<bool> stopping{false};
};

Client& client()
{
    static Client instance;
    return instance;
}

} // namespace

bool isAllowedUrl(std::string_view url)
{
    std::optional<UrlParts> parts = splitUrl(url);
    if (!parts)
        return false;
    if (parts->scheme == "https")
        return true;
    return parts->scheme == "http" && isLoopbackLiteral(parts->host);
}

void httpGet(std::string url, const HttpOptions& options, BodyHandler onBody)
{
    client().start(Job{std::move(url), options, std::move(onBody)});
}

namespace {

// Every program that links this library fetches with it: the library's link options keep this
// object in the program (through the symbol below), and its initialiser installs the client.
const bool installed = [] {
    if (httpFetch() == nullptr)
        setHttpFetch(&httpGet);
    return true;
}();

} // namespace

} // namespace tamsu::platform

extern "C" const bool* tamsu_http_client()
{
    return &tamsu::platform::installed;
}
