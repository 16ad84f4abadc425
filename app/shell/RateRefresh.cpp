// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/RateRefresh.h"

#include "engine/Rates.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Http.h"

#include <QGuiApplication>
#include <QPointer>

namespace tamsu::app {

// Only repeatTimer runs on by itself; the other two fire once and are started again when needed.
RateRefresh::RateRefresh(QObject* parent, Intervals intervals)
    : QObject(parent)
    , intervals(intervals)
{
    repeatTimer.setInterval(intervals.repeatMs);
    retryTimer.setInterval(intervals.retryMs);
    retryTimer.setSingleShot(true);
    latchTimer.setInterval(intervals.latchMs);
    latchTimer.setSingleShot(true);
    connect(&repeatTimer, &QTimer::timeout, this, &RateRefresh::onRepeat);
    connect(&retryTimer, &QTimer::timeout, this, &RateRefresh::onRetry);
    connect(&latchTimer, &QTimer::timeout, this, &RateRefresh::onLatchExpired);
}

// The rates' answer holds this object weakly: one arriving after it is gone does nothing.
RateRefresh::~RateRefresh() = default;

// Asks at once, because the first tick of repeatTimer comes a full interval later.
void RateRefresh::start()
{
    refresh();
    repeatTimer.start();
    connectWake(QDBusConnection::systemBus());
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this,
                &RateRefresh::onApplicationState);
    }
    // QNetworkInformation::instance() is null until a backend has been loaded, so the connection
    // depends on this succeeding.
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
                &RateRefresh::onReachability);
    }
}

// All triggers meet here, and inFlight folds those that overlap into one request. The generation
// number lets finished() tell the current answer from a late one.
void RateRefresh::refresh()
{
    if (inFlight) {
        return; // its answer decides about a retry
    }
    inFlight = true;
    ++asked;
    const int current = ++generation;
    // If no answer came, inFlight would stay set and block every later refresh; this timer
    // releases it.
    latchTimer.start();
    QPointer<RateRefresh> self(this);
    Rates::shared().refresh(maxAge, [self, current](bool stored) {
        if (self) {
            self->finished(current, stored);
        }
    });
}

void RateRefresh::finished(int answered, bool stored)
{
    // Say request 1 timed out and request 2 is running. When answer 1 arrives, 1 is not 2, so the
    // latch stays with request 2. Rates it stored are still used for a recompute.
    const bool latched = inFlight && answered == generation;
    if (latched) {
        inFlight = false;
        latchTimer.stop();
    }
    if (stored && recompute) {
        recompute();
    }
    if (inFlight) {
        return; // a late answer while a newer refresh runs: that one decides about a retry
    }
    retryIfStale();
}

void RateRefresh::retryIfStale()
{
    // Stopping first drops a retry that fresh rates have made needless, and otherwise restarts the
    // full wait.
    retryTimer.stop();
    if (isStale(Rates::shared().updated(), platform::now())) {
        retryTimer.start();
    }
}

void RateRefresh::onLatchExpired()
{
    if (!inFlight) {
        return;
    }
    inFlight = false;
    latchTimer.stop();
    retryIfStale();
}

void RateRefresh::onRepeat()
{
    refresh();
}

void RateRefresh::onRetry()
{
    retryTimer.stop();
    refresh();
}

// Returns false without a bus or when the subscription fails. The slot is named by text, so its
// name and bool parameter must match the declaration exactly.
bool RateRefresh::connectWake(QDBusConnection bus, const QString& service)
{
    if (!bus.isConnected()) {
        return false;
    }
    return bus.connect(service, QStringLiteral("/org/freedesktop/login1"),
                       QStringLiteral("org.freedesktop.login1.Manager"),
                       QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
}

void RateRefresh::onPrepareForSleep(bool sleeping)
{
    // logind sends true before sleep and false after waking; only waking calls for new rates.
    if (!sleeping) {
        refresh();
    }
}

void RateRefresh::onApplicationState(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive) {
        refresh();
    }
}

void RateRefresh::onReachability(QNetworkInformation::Reachability reachability)
{
    if (reachability == QNetworkInformation::Reachability::Online) {
        // Queued, so the refresh starts after the handlers of this signal have returned.
        QTimer::singleShot(0, this, &RateRefresh::refresh);
    }
}

// A time in the future counts as stale: with updated 1000 and now 900 the age is -100, which would
// otherwise pass as fresh. An age of exactly staleAfter is still fresh.
bool RateRefresh::isStale(std::optional<double> updated, double now)
{
    return !updated || *updated > now || now - *updated > staleAfter;
}

void RateRefresh::useServiceSettings(const platform::Defaults& settings)
{
    // A default-built object supplies the built-in addresses, so a setting that is absent or not
    // allowed goes back to them even after an earlier call had replaced them.
    const Rates::Services builtIn;
    Rates::Services& services = Rates::services();
    auto pick = [&](const char* key, const std::string& fallback) {
        std::optional<std::string> url = settings.text(key);
        return url && platform::isAllowedUrl(*url) ? *url : fallback;
    };
    services.primary = pick("ratesPrimaryURL", builtIn.primary);
    services.fallback = pick("ratesFallbackURL", builtIn.fallback);
    services.historical = pick("ratesHistoricalURL", builtIn.historical);
}

} // namespace tamsu::app
