// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/QtDispatch.h"
#include "app/shell/RateRefresh.h"
#include "engine/Rates.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Dispatch.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <memory>

namespace tamsu::app {
namespace {

// Drives RateRefresh against a local HTTP server to check when it fetches, how overlapping
// triggers share one request, when it retries and how its in-flight latch is released. The fixture
// points both current-rate addresses at that server and pins the clock, and the tests call the
// timer handlers themselves. Requests and answers travel through the event loop, so a test waits
// for a recorded path or for fetching() to turn false before it checks results. Rates, service
// addresses and the clock are shared by the process, so the fixture resets them. Separate tests
// cover the dispatch queue, stored addresses and the wake signal.
constexpr double start = 1773480600.25; // 2026-03-14 09:30:00.25 UTC

// A rate service on 127.0.0.1 for both services: it answers every request on the event loop
// with rates, with a body that is no rate table, or not at all until told to.
class RateServer : public QObject {
public:
    enum class Mode {
        rates,
        broken,
        hold
    };

    RateServer()
    {
        // No port is given, so the system picks a free one, and base() reads it back.
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so the queue is
            // emptied.
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            }
        });
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }

    // Answers the held requests now, with rates.
    void release()
    {
        for (const QPointer<QTcpSocket>& socket : held) {
            if (socket) {
                answer(socket, true);
            }
        }
        held.clear();
    }

    Mode mode = Mode::rates;
    QStringList paths; // every request, in order
    // Guarded pointers: one turns null if its socket is deleted while held, and release() skips
    // it.
    QList<QPointer<QTcpSocket>> held;

private:
    void read(QTcpSocket* socket)
    {
        QByteArray& request = buffers[socket];
        request += socket->readAll();
        // A request may arrive in pieces, so bytes gather per socket until the blank line that
        // ends the headers. These requests have no body to wait for.
        if (!request.contains("\r\n\r\n")) {
            return;
        }
        // The second word of a line such as "GET /v6/latest/USD HTTP/1.1" is the path. It is
        // recorded before the mode is looked at, so held requests count too.
        paths.append(QString::fromLatin1(request.split(' ').value(1)));
        if (mode == Mode::hold) {
            held.append(socket);
            return;
        }
        answer(socket, mode == Mode::rates);
    }

    void answer(QTcpSocket* socket, bool rates)
    {
        // The latest recorded path picks the body, also for a released request. A /v2/ path gets
        // rates as strings nested under "data"; any other gets plain numbers. EUR differs, 0.92
        // against 0.93, so a result shows which service it came from. The broken body still goes
        // out with status 200, so the failure has to be noticed from the content.
        const bool primary = paths.last().startsWith(QStringLiteral("/v2/"));
        QByteArray body = !rates ? QByteArray("<html>busy</html>")
                          : primary
                              ? QByteArray(R"({"data":{"rates":{"EUR":"0.92","GBP":"0.79"}}})")
                              : QByteArray(R"({"rates":{"EUR":0.93}})");
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                      "Content-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // Closes after the pending bytes are written, so the answer is not cut short.
        socket->disconnectFromHost();
    }

    QTcpServer server;
    std::map<QTcpSocket*, QByteArray> buffers;
};

class RateRefreshTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // "rates.json" goes to a data folder of this test's own.
        ASSERT_TRUE(data.isValid());
        savedData = qgetenv("XDG_DATA_HOME");
        // Must come before appSupportDirectory() is asked for a path below, or the removal would
        // touch the user's real cache file.
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        platform::pinNow(start);
        // Rates left by an earlier test could look fresh and suppress the request a test waits
        // for.
        Rates::shared().forget();
        QFile::remove(QString::fromStdString((appSupportDirectory() / "rates.json").string()));
        platform::MapDefaults settings;
        settings.set("ratesPrimaryURL", server.base().toStdString());
        // The trailing slash is deliberate: the path is still expected as /v6/latest/USD, without
        // a doubled slash.
        settings.set("ratesFallbackURL", server.base().toStdString() + "/");
        RateRefresh::useServiceSettings(settings);
        refresh.recompute = [this] { ++recomputed; };
    }

    void TearDown() override
    {
        RateRefresh::useServiceSettings(platform::MapDefaults{});
        platform::pinNow(std::nullopt);
        // A variable that was unset comes back empty, which the XDG rules treat the same way.
        qputenv("XDG_DATA_HOME", savedData);
    }

    // Waits for the answer of the refresh in flight (an event, not a time).
    bool answered()
    {
        // The 20 seconds are just an upper bound; the wait ends as soon as the latch is released.
        // If nothing is in flight it returns true at once, so a deferred trigger has to run before
        // this is called.
        return QTest::qWaitFor([this] { return !refresh.fetching(); }, 20000);
    }

    QTemporaryDir data;
    QByteArray savedData;
    // Declared before refresh, so it is built first and destroyed last, and work posted during
    // refresh's life reaches the event loop.
    QtDispatch dispatch;
    RateServer server;
    // Timers that never fire by themselves here: the test runs their work.
    RateRefresh refresh{
        nullptr, RateIntervals{900'000'000, 60'000, 900'000'000}
    };
    int recomputed = 0;
};

TEST_F(RateRefreshTest, SeveralTriggersOneRequestAndTheCacheFile)
{
    refresh.refresh();
    // These three triggers arrive while the first request is in flight and must join it rather
    // than send their own.
    refresh.onApplicationState(Qt::ApplicationActive);
    refresh.onReachability(QNetworkInformation::Reachability::Online);
    refresh.onPrepareForSleep(false);
    ASSERT_TRUE(refresh.fetching());
    ASSERT_TRUE(answered());
    QCoreApplication::processEvents(); // the network trigger's deferred call
    EXPECT_EQ(server.paths, QStringList{QStringLiteral("/v2/exchange-rates?currency=USD")});
    EXPECT_EQ(recomputed, 1);
    EXPECT_FALSE(refresh.retryPending());
    // The update time is the pinned clock's, so it can be compared exactly.
    EXPECT_EQ(Rates::shared().updated(), start);

    QFile cache(QString::fromStdString((appSupportDirectory() / "rates.json").string()));
    ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
    // The stored date counts seconds from the start of 2001 rather than 1970: 1773480600.25 -
    // 978307200 = 795173400.25. The rates came as strings and are written as numbers.
    EXPECT_EQ(cache.readAll(),
              QByteArray(R"({"date":795173400.25,"rates":{"EUR":0.92,"GBP":0.79}})"));

    // Rates ten minutes old: the timer and the activation fetch nothing and plan no retry.
    platform::pinNow(start + 600);
    refresh.onRepeat();
    EXPECT_FALSE(refresh.fetching());
    refresh.onApplicationState(Qt::ApplicationActive);
    refresh.onApplicationState(Qt::ApplicationInactive);
    refresh.onReachability(QNetworkInformation::Reachability::Local);
    refresh.onPrepareForSleep(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(server.paths.size(), 1);
    // Counted are the first refresh, the repeat and the later activation, even though the last two
    // found fresh rates and sent nothing. Triggers during the request are not counted, nor are
    // going inactive, local-only reachability and going to sleep.
    EXPECT_EQ(refresh.refreshes(), 3);
    EXPECT_EQ(recomputed, 1);
    EXPECT_FALSE(refresh.retryPending());
}

TEST_F(RateRefreshTest, StartRefreshesOnceAndRepeats)
{
    // Rates one minute old are fresh, so start() counts a refresh but sends no request and still
    // begins repeating.
    Rates::shared().appliedAt(start - 60);
    refresh.start();
    EXPECT_EQ(refresh.refreshes(), 1);
    EXPECT_FALSE(refresh.fetching());
    EXPECT_TRUE(refresh.repeating());
    EXPECT_FALSE(refresh.retryPending());
    EXPECT_TRUE(server.paths.isEmpty());
}

TEST_F(RateRefreshTest, FailuresRetryEveryMinuteUntilOneSucceeds)
{
    server.mode = RateServer::Mode::broken;
    refresh.refresh();
    ASSERT_TRUE(answered());
    // The fallback is asked after the primary's body proved unusable, so one failed refresh costs
    // two requests.
    EXPECT_EQ(server.paths, (QStringList{QStringLiteral("/v2/exchange-rates?currency=USD"),
                                         QStringLiteral("/v6/latest/USD")}));
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(refresh.retryPending());
        EXPECT_EQ(refresh.retryIntervalMs(), 60'000);
        // Moves the clock to 60 and then 120 seconds after start, matching the retry interval; the
        // timer's work is then run by hand.
        platform::pinNow(start + 60 * (attempt + 1));
        refresh.onRetry();
        ASSERT_TRUE(answered());
    }
    // Three failed refreshes of two requests each.
    EXPECT_EQ(server.paths.size(), 6);
    EXPECT_EQ(recomputed, 0);

    // The network comes back: an extra refresh, which succeeds, recomputes once and ends the
    // retries.
    server.mode = RateServer::Mode::rates;
    refresh.onReachability(QNetworkInformation::Reachability::Online);
    // The reachability trigger defers its refresh, so the loop must turn once before answered(),
    // which would otherwise see nothing in flight and return early.
    QCoreApplication::processEvents();
    ASSERT_TRUE(answered());
    // Just one more request: the primary answered, so the fallback was not needed.
    EXPECT_EQ(server.paths.size(), 7);
    EXPECT_EQ(recomputed, 1);
    EXPECT_FALSE(refresh.retryPending());
    // The clock has stood at 120 seconds past start since the second retry.
    EXPECT_EQ(Rates::shared().updated(), start + 120);
}

TEST_F(RateRefreshTest, StalenessAfterAFailure)
{
    struct Row {
        double age; // minutes, at the time the failure is answered
        bool retry;
    };

    const Row rows[] = {
        {59, false},
        {61, true }
    };
    server.mode = RateServer::Mode::broken;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.age);
        Rates::shared().appliedAt(start - 3700); // old enough to fetch
        refresh.refresh();
        // The clock moves while the request is under way, so the retry decision must use the age
        // at the answer, not at the request. An age of 59 minutes puts the clock at start - 160
        // and plans no retry; 61 minutes puts it at start - 40 and plans one.
        platform::pinNow(start - 3700 + row.age * 60);
        ASSERT_TRUE(answered());
        EXPECT_EQ(refresh.retryPending(), row.retry);
        // Back to start, so the next row's rates are again 3700 seconds old, past the 3600 second
        // limit, and a request is sent.
        platform::pinNow(start);
    }

    struct Stale {
        std::optional<double> updated;
        bool stale;
    };

    // The limit itself is still fresh: 3600 seconds passes and 3601 does not. Rates never fetched
    // are stale, and so is an update time in the future, as after the clock was set back.
    const Stale table[] = {
        {std::nullopt, true },
        {start,        false},
        {start - 3600, false},
        {start - 3601, true },
        {start + 1,    true },
    };
    for (const Stale& row : table) {
        SCOPED_TRACE(row.updated.value_or(-1) - start);
        EXPECT_EQ(RateRefresh::isStale(row.updated, start), row.stale);
    }
}

TEST_F(RateRefreshTest, TheLatchIsReleasedOnEveryPath)
{
    server.mode = RateServer::Mode::hold;
    refresh.refresh();
    // Waits until the server has the request, so that its socket is in the held list before the
    // test goes on.
    ASSERT_TRUE(QTest::qWaitFor([this] { return server.paths.size() == 1; }, 20000));
    refresh.refresh(); // still in flight
    EXPECT_EQ(refresh.refreshes(), 1);

    // No answer in time: released, and retried like a failure.
    refresh.onLatchExpired();
    EXPECT_FALSE(refresh.fetching());
    EXPECT_TRUE(refresh.retryPending());
    refresh.onRetry();
    ASSERT_TRUE(QTest::qWaitFor([this] { return server.paths.size() == 2; }, 20000));
    EXPECT_TRUE(refresh.fetching());

    // The first refresh answers late: its rates count, but it leaves the newer refresh's latch.
    server.held.takeLast(); // the newer request stays unanswered
    // The first request's socket is the one left in the list, so this answers the refresh whose
    // latch has already expired.
    server.release();
    ASSERT_TRUE(QTest::qWaitFor([this] { return recomputed == 1; }, 20000));
    EXPECT_TRUE(refresh.fetching());
}

TEST_F(RateRefreshTest, AnAnswerAfterShutdownDoesNothing)
{
    server.mode = RateServer::Mode::hold;
    auto gone = std::make_unique<RateRefresh>();
    int late = 0;
    gone->recompute = [&] { ++late; };
    gone->refresh();
    ASSERT_TRUE(QTest::qWaitFor([this] { return server.paths.size() == 1; }, 20000));
    // Destroys the object while its request is unanswered, so the answer finds no one to call
    // back.
    gone.reset();
    server.release();
    // The shared rates still take the late answer. Waiting for them proves that it was handled,
    // without which the zero count below would mean nothing.
    ASSERT_TRUE(QTest::qWaitFor([] { return Rates::shared().updated().has_value(); }, 20000));
    EXPECT_EQ(late, 0);
}

TEST(QtDispatch, PostsIntoTheEventLoopWhileItLives)
{
    int ran = 0;
    {
        QtDispatch dispatch;
        platform::postToMain([&] { ++ran; });
        EXPECT_EQ(ran, 0); // never at once
        QCoreApplication::processEvents();
        EXPECT_EQ(ran, 1);
    }
    // With the dispatcher gone, posted work waits in the engine's queue, which the event loop does
    // not empty; drainMainQueue() runs it.
    platform::postToMain([&] { ++ran; });
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 1); // back in the engine's own queue (with any late replies of other tests)
    EXPECT_GE(platform::drainMainQueue(), 1);
    EXPECT_EQ(ran, 2);
}

TEST(RateServices, StoredAddressesOnlyWhenSafe)
{
    const Rates::Services builtIn;

    struct Row {
        const char* stored; // nullptr: key absent
        std::string expected;
    };

    const Row rows[] = {
        {nullptr,                     builtIn.primary            },
        {"https://rates.example.org", "https://rates.example.org"},
        {"http://127.0.0.1:8080",     "http://127.0.0.1:8080"    },
        {"http://rates.example.org",  builtIn.primary            },
        {"file:///etc/passwd",        builtIn.primary            },
        {"",                          builtIn.primary            },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored ? row.stored : "absent");
        platform::MapDefaults settings;
        if (row.stored) {
            settings.set("ratesPrimaryURL", row.stored);
            settings.set("ratesHistoricalURL", row.stored);
        }
        RateRefresh::useServiceSettings(settings);
        EXPECT_EQ(Rates::services().primary, row.expected);
        // Each service falls back to its own built-in address, so a refused row expects the
        // historical one here, not the primary one.
        EXPECT_EQ(Rates::services().historical,
                  row.expected == builtIn.primary ? builtIn.historical : row.expected);
        EXPECT_EQ(Rates::services().fallback, builtIn.fallback);
    }
    // The addresses are shared by the process, so empty settings put the built-in ones back for
    // later tests.
    RateRefresh::useServiceSettings(platform::MapDefaults{});
}

// A bus of the test's own, so that the wake signal can come from logind's name or another.
class PrivateBus {
public:
    // Leaves address empty if the daemon is not found, does not start or prints nothing in time;
    // the test then skips itself.
    PrivateBus()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) {
            return;
        }
        // Without forking, the daemon stays this object's child process, so the destructor can
        // kill it. It prints its address as a line on standard output, which the wait below reads.
        process.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                               QStringLiteral("--print-address")});
        if (!process.waitForStarted() ||
            !QTest::qWaitFor([this] { return process.canReadLine(); }, 20000)) {
            return;
        }
        address = QString::fromUtf8(process.readLine()).trimmed();
    }

    ~PrivateBus()
    {
        // QtDBus keeps named connections in a process-wide list until they are disconnected by
        // name, so they are dropped before the daemon goes.
        for (const QString& name : names) {
            QDBusConnection::disconnectFromBus(name);
        }
        process.kill();
        process.waitForFinished();
    }

    QDBusConnection connect(const QString& name)
    {
        names.append(name);
        return QDBusConnection::connectToBus(address, name);
    }

    QProcess process;
    QString address;
    QStringList names;
};

TEST_F(RateRefreshTest, WakeOnlyFromLogind)
{
    PrivateBus bus;
    if (bus.address.isEmpty()) {
        GTEST_SKIP() << "no dbus-daemon";
    }
    // A connection that is not open must be reported as a failure.
    EXPECT_FALSE(refresh.connectWake(QDBusConnection(QStringLiteral("not connected"))));

    QDBusConnection receiver = bus.connect(QStringLiteral("receiver"));
    // Each connection is a separate sender on the bus. This one owns logind's name, while "other"
    // sends the same path, interface and member without it, so the sender is all that tells them
    // apart.
    QDBusConnection logind = bus.connect(QStringLiteral("logind"));
    QDBusConnection other = bus.connect(QStringLiteral("other"));
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
    ASSERT_TRUE(refresh.connectWake(receiver));
    Rates::shared().appliedAt(start); // fresh: every wake is one quick answer

    auto signal = [](QDBusConnection& from, bool sleeping) {
        QDBusMessage message = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
        message << sleeping;
        from.send(message);
        // A round trip, so the bus has passed the signal on before anything sent after it.
        from.interface()->serviceOwner(QStringLiteral("org.freedesktop.DBus"));
    };
    // One of these three may count: the first has the wrong sender and the second announces sleep
    // rather than waking.
    signal(other, false);
    signal(logind, true);
    signal(logind, false);
    ASSERT_TRUE(QTest::qWaitFor([this] { return refresh.refreshes() == 1; }, 20000));
    signal(other, false);
    signal(logind, false);
    ASSERT_TRUE(QTest::qWaitFor([this] { return refresh.refreshes() == 2; }, 20000));
    QCoreApplication::processEvents();
    // The foreign wakes were sent before the real ones in both rounds, so they have been delivered
    // by now; had they counted, the total would be 4.
    EXPECT_EQ(refresh.refreshes(), 2);
    EXPECT_TRUE(server.paths.isEmpty());
}

} // namespace
} // namespace tamsu::app
