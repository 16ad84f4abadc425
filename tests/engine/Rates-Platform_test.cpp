// SPDX-License-Identifier: GPL-3.0-or-later
// The platform services under the rates: HTTP GET, the main-thread dispatcher, file reads and
// atomic writes, guarded JSON.
#include "platform/Dispatch.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "tests/engine/support/LoopbackServer.h"
#include "tests/engine/support/RatesFixture.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace tamsu {
namespace {

using test::LoopbackServer;
using test::TempFolder;
namespace fs = std::filesystem;

TEST(HttpAddresses, OnlyHttpsOrPlainHttpToALoopbackLiteral)
{
    struct Row {
        const char* url;
        bool allowed;
    };

    const Row rows[] = {
        {"https://api.example.com/v2/x?currency=USD", true },
        {"https://127.0.0.1/x",                       true },
        {"http://127.0.0.1:8080/x",                   true },
        {"http://127.45.6.7/x",                       true },
        {"http://[::1]:8080/x",                       true },
        {"http://example.com/x",                      false},
        {"http://localhost/x",                        false}, // a name can resolve anywhere
        {"http://127.0.0.1.example.com/x",            false},
        {"http://128.0.0.1/x",                        false},
        {"http://10.0.0.1/x",                         false},
        {"http://[::2]/x",                            false},
        {"ftp://127.0.0.1/x",                         false},
        {"file:///etc/passwd",                        false},
        {"127.0.0.1/x",                               false},
        {"",                                          false},
        {"https://",                                  false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(platform::isAllowedUrl(row.url), row.allowed);
    }
}

// One GET run to its end through the built-in main queue.
struct Fetched {
    std::optional<std::string> body;
    bool parsedOffMain = false;
    bool doneOnMain = false;
    int calls = 0;
};

Fetched fetch(const std::string& url, platform::HttpOptions options = {})
{
    Fetched f;
    auto main = std::this_thread::get_id();
    platform::httpGet<std::optional<std::string>>(
        url, options,
        [&f, main](const std::optional<std::string>& body) {
            f.parsedOffMain = std::this_thread::get_id() != main;
            return body;
        },
        [&f, main](std::optional<std::string> body) {
            f.body = std::move(body);
            f.doneOnMain = std::this_thread::get_id() == main;
            ++f.calls;
        });
    EXPECT_TRUE(platform::runMainQueueUntil([&] { return f.calls > 0; }, 30));
    platform::drainMainQueue();
    return f;
}

TEST(HttpGet, HandsTheBodyWhateverTheStatusAndReadsItOffTheMainThread)
{
    LoopbackServer server;
    server.answer("/teapot", "short and stout", 418);
    Fetched f = fetch(server.base() + "/teapot?x=1");
    EXPECT_EQ(f.body, "short and stout");
    EXPECT_EQ(f.calls, 1);
    EXPECT_TRUE(f.parsedOffMain);
    EXPECT_TRUE(f.doneOnMain);
    EXPECT_EQ(server.requests(), std::vector<std::string>{"/teapot?x=1"});
}

// The engine fetches through the installed fetch: linking the HTTP library installs libcurl's
// client; without a fetch every request fails at once, its handler still run and its task
// still delivered on the main thread.
TEST(HttpFetch, LinkingTheClientInstallsItAndWithoutOneRequestsFail)
{
    const platform::HttpFetch client = &platform::httpGet;
    EXPECT_EQ(platform::httpFetch(), client);
    LoopbackServer server;
    server.answer("/rates", "{}", 200);

    struct Row {
        platform::HttpFetch installed;
        std::optional<std::string> body;
    };

    const Row rows[] = {
        {platform::httpFetch(), "{}"        },
        {nullptr,               std::nullopt},
    };
    const platform::HttpFetch saved = platform::httpFetch();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.installed ? "libcurl" : "none");
        platform::setHttpFetch(row.installed);
        int calls = 0;
        std::optional<std::string> got = "unset";
        platform::fetch<std::optional<std::string>>(
            server.base() + "/rates", {},
            [](const std::optional<std::string>& body) { return body; },
            [&](std::optional<std::string> body) {
                got = std::move(body);
                ++calls;
            });
        EXPECT_EQ(calls, 0); // never synchronously
        EXPECT_TRUE(platform::runMainQueueUntil([&] { return calls > 0; }, 30));
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(got, row.body);
    }
    platform::setHttpFetch(saved);
    EXPECT_EQ(server.requests(), std::vector<std::string>{"/rates"});
}

TEST(HttpGet, CapsTheBodyAndEndsRepliesThatNeverEnd)
{
    LoopbackServer server;
    using Mode = LoopbackServer::Mode;
    server.answer("/exact", std::string(1000, 'x'));
    server.answer("/over", std::string(1001, 'x'));
    server.answer("/flood", {Mode::flood});
    server.answer("/huge", {Mode::huge});
    server.answer("/trickle", {Mode::trickle});
    server.answer("/stall", {Mode::stall});
    server.answer("/drop", {Mode::drop});
    server.answer("/partial", {Mode::partial, "0123456789"});
    platform::HttpOptions options{1, 1000};
    EXPECT_EQ(fetch(server.base() + "/exact", options).body, std::string(1000, 'x'));
    for (const char* path :
         {"/over", "/flood", "/huge", "/trickle", "/stall", "/drop", "/partial"}) {
        SCOPED_TRACE(path);
        Fetched f = fetch(server.base() + path, options);
        EXPECT_FALSE(f.body);
        EXPECT_EQ(f.calls, 1);
    }
    // Nothing listens here: the port of a server that has stopped.
    std::string gone;
    {
        LoopbackServer stopped;
        gone = stopped.base();
    }
    EXPECT_FALSE(fetch(gone + "/x", options).body);
    EXPECT_FALSE(fetch("http://example.com/x", options).body);
}

TEST(Dispatch, TheHostsDispatcherGetsEveryTask)
{
    std::vector<platform::Task> hostQueue;
    std::mutex mutex;
    platform::setMainDispatcher([&](platform::Task task) {
        std::lock_guard lock(mutex);
        hostQueue.push_back(std::move(task));
    });
    int ran = 0;
    std::thread([&] { platform::postToMain([&] { ran += 1; }); }).join();
    platform::postToMain([&] { ran += 10; });
    EXPECT_EQ(platform::drainMainQueue(), 0); // nothing went to the built-in queue
    platform::setMainDispatcher(nullptr);
    ASSERT_EQ(hostQueue.size(), 2u);
    for (platform::Task& task : hostQueue)
        task();
    EXPECT_EQ(ran, 11);
}

TEST(Dispatch, TheBuiltInQueueRunsTasksInOrderOnTheDrainingThread)
{
    std::vector<int> order;
    auto main = std::this_thread::get_id();
    bool allOnMain = true;
    std::thread([&] {
        for (int i = 0; i < 5; ++i)
            platform::postToMain([&, i] {
                order.push_back(i);
                allOnMain = allOnMain && std::this_thread::get_id() == main;
                if (i == 4) // posted while draining: waits for the next drain
                    platform::postToMain([&] { order.push_back(5); });
            });
    }).join();
    EXPECT_EQ(order, std::vector<int>{});
    EXPECT_EQ(platform::drainMainQueue(), 5);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(platform::drainMainQueue(), 1);
    EXPECT_EQ(order.back(), 5);
    EXPECT_TRUE(allOnMain);
}

TEST(Files, AtomicWritesReplaceTheFileAndLeaveNothingElse)
{
    TempFolder folder;
    fs::path file = folder.path / "index.json";
    std::string binary("a\0b\xff\n", 5);
    EXPECT_TRUE(platform::writeFileAtomically(file, "first"));
    EXPECT_TRUE(platform::writeFileAtomically(file, binary));
    EXPECT_EQ(platform::readFile(file, 100), binary);
    EXPECT_TRUE(platform::writeFileAtomically(file, ""));
    EXPECT_EQ(platform::readFile(file, 100), "");
    // Failures keep what was there and leave no temporary file.
    fs::create_directories(folder.path / "folder" / "inside");
    EXPECT_FALSE(platform::writeFileAtomically(folder.path / "folder", "x"));
    EXPECT_FALSE(platform::writeFileAtomically(folder.path / "missing" / "file", "x"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"folder", "index.json"}));
}

TEST(Files, ReadsOnlyRegularFilesWithinTheCap)
{
    TempFolder folder;
    fs::path file = folder.path / "rates.json";
    std::ofstream(file) << std::string(100, 'x');
    EXPECT_EQ(platform::readFile(file, 100), std::string(100, 'x'));
    EXPECT_FALSE(platform::readFile(file, 99));
    EXPECT_FALSE(platform::readFile(folder.path, 1000));
    EXPECT_FALSE(platform::readFile(folder.path / "absent", 1000));
    EXPECT_FALSE(platform::readFile("/dev/zero", 1000)); // endless: never read
}

// Reads and writes relative to an open folder never go through a link at the name, and never
// wait on a pipe; the folder's descriptor keeps them there when its path is swapped meanwhile.
TEST(Files, ReadsAndWritesInAnOpenFolderReachNothingOutsideIt)
{
    TempFolder folder;
    const fs::path outside = folder.path / "ssh";
    fs::create_directories(outside);
    std::ofstream(outside / "id_rsa") << "-----BEGIN OPENSSH PRIVATE KEY-----";
    const fs::path sheets = folder.path / "Sheets";
    fs::create_directories(sheets);
    std::ofstream(sheets / "own.txt") << "own";
    fs::create_symlink(outside / "id_rsa", sheets / "link.txt");
    ASSERT_EQ(::mkfifo((sheets / "pipe.txt").c_str(), 0600), 0);
    std::optional<platform::Folder> open = platform::openFolder(folder.path, "Sheets", false);
    ASSERT_TRUE(open);
    EXPECT_EQ(platform::readFileAt(open->fd(), "own.txt", 100), "own");
    EXPECT_FALSE(platform::readFileAt(open->fd(), "link.txt", 100));
    EXPECT_FALSE(platform::readFileAt(open->fd(), "pipe.txt", 100));
    EXPECT_FALSE(platform::readFileAt(open->fd(), "absent.txt", 100));
    // A write over the link replaces the link.
    EXPECT_TRUE(platform::writeFileAtomicallyAt(open->fd(), "link.txt", "mine", 0600));
    EXPECT_FALSE(fs::is_symlink(sheets / "link.txt"));
    EXPECT_EQ(platform::readFile(outside / "id_rsa", 100), "-----BEGIN OPENSSH PRIVATE KEY-----");

    // The folder's name swapped for a link to another folder: the open folder is still the one
    // that was opened.
    fs::rename(sheets, folder.path / "moved");
    fs::create_symlink(outside, sheets);
    std::ofstream(outside / "own.txt") << "theirs";
    EXPECT_EQ(platform::readFileAt(open->fd(), "own.txt", 100), "own");
    EXPECT_TRUE(platform::writeFileAtomicallyAt(open->fd(), "new.txt", "new", 0600));
    EXPECT_EQ(platform::readFile(folder.path / "moved" / "new.txt", 100), "new");
    EXPECT_FALSE(fs::exists(outside / "new.txt"));
}

// A folder below the anchor is opened one name at a time: a link or another account's folder
// on the way is refused (and said to be), a missing one is made when asked; the anchor itself
// may be a link.
TEST(Files, FoldersBelowAnAnchorAreTheUsersOwnAndNoLinks)
{
    TempFolder folder;
    const fs::path anchor = folder.path / "sync";
    fs::create_directories(anchor / "Tamsu" / "Sheets");
    fs::create_directories(folder.path / "elsewhere" / "Sheets");
    fs::create_symlink(anchor, folder.path / "chosen");

    bool refused = true;
    EXPECT_TRUE(platform::openFolder(anchor, "Tamsu/Sheets", false, 0700, &refused));
    EXPECT_FALSE(refused);
    EXPECT_TRUE(platform::openFolder(folder.path / "chosen", "Tamsu/Sheets", false));
    EXPECT_FALSE(platform::openFolder(anchor, "New/Sheets", false, 0700, &refused));
    EXPECT_FALSE(refused) << "missing is not refused";
    EXPECT_TRUE(platform::openFolder(anchor, "New/Sheets", true, 0700));
    EXPECT_TRUE(fs::is_directory(anchor / "New" / "Sheets"));
    EXPECT_FALSE(platform::openFolder(anchor, "../elsewhere", false));

    fs::rename(anchor / "Tamsu", folder.path / "was");
    fs::create_symlink(folder.path / "elsewhere", anchor / "Tamsu");
    EXPECT_FALSE(platform::openFolder(anchor, "Tamsu/Sheets", true, 0700, &refused));
    EXPECT_TRUE(refused);
    EXPECT_FALSE(fs::exists(folder.path / "elsewhere" / "Tamsu"));
    fs::remove(anchor / "Tamsu");
    fs::rename(folder.path / "was", anchor / "Tamsu");

    // Another account's folder, seen through the owner the folders must have.
    platform::setFolderOwner(platform::folderOwner() + 4242);
    EXPECT_FALSE(platform::openFolder(anchor, "Tamsu", false, 0700, &refused));
    EXPECT_TRUE(refused);
    platform::setFolderOwner(std::nullopt);
    EXPECT_TRUE(platform::openFolder(anchor, "Tamsu", false, 0700, &refused));
}

TEST(Json, RefusesDeepNestingAndInvalidText)
{
    auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
    EXPECT_TRUE(platform::parseJson(nested(64)));
    EXPECT_FALSE(platform::parseJson(nested(65)));
    EXPECT_FALSE(platform::parseJson(nested(1000000)));
    // Brackets inside strings are text, also after escaped quotes.
    EXPECT_TRUE(platform::parseJson(R"({"a":"[[[[\"[[[[)" + std::string(100, '[') + R"("})"));
    EXPECT_FALSE(platform::parseJson("{\"a\":\"\xff\"}"));
    EXPECT_FALSE(platform::parseJson("{\"a\":1"));
    EXPECT_FALSE(platform::parseJson(""));
    EXPECT_FALSE(platform::parseJson("{} {}"));
    EXPECT_EQ(platform::parseJson(R"({"a":[1,2]})")->at("a").size(), 2u);
}

} // namespace
} // namespace tamsu
