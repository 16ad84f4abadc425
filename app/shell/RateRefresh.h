// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QNetworkInformation>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

namespace tamsu::platform {
class Defaults;
} // namespace tamsu::platform

namespace tamsu::app {

// The timers of RateRefresh, in milliseconds.
struct RateIntervals {
    int repeatMs = 900'000;
    int retryMs = 60'000;
    // A refresh that has not answered by then counts as failed: two requests of 10 s at
    // most, and room for the main thread to get to the reply.
    int latchMs = 30'000;
};

// Keeps the latest exchange rates fresh while the application runs: a refresh at start, every
// 900 s, when the machine wakes, when the application becomes active and when the network comes
// back, and a retry every 60 s while the rates are missing or older than an hour. At most one
// refresh is in flight; new rates re-evaluate the sheet.
class RateRefresh : public QObject {
    Q_OBJECT

public:
    static constexpr double maxAge = 3600;     // seconds: younger rates are not fetched again
    static constexpr double staleAfter = 3600; // seconds: older rates call for a retry

    using Intervals = RateIntervals;

    explicit RateRefresh(QObject* parent = nullptr, Intervals intervals = {});
    ~RateRefresh() override;

    // Re-evaluates the sheet (the editor's recompute); called once per refresh that brought
    // new rates.
    std::function<void()> recompute;

    // Starts everything: the first refresh, the timer, and the wake, activation and network
    // triggers. Called once, after the window is built and the current sheet loaded.
    void start();

    // Asks for a refresh unless one is in flight.
    void refresh();

    bool fetching() const { return inFlight; }

    bool retryPending() const { return retryTimer.isActive(); }

    int retryIntervalMs() const { return retryTimer.interval(); }

    bool repeating() const { return repeatTimer.isActive(); }

    // Refreshes asked of the rates so far (those that found one in flight not counted).
    int refreshes() const { return asked; }

    // Listens for logind's wake signal on `bus`, only from the owner of `service`. Returns
    // false, doing nothing, when the bus is not there.
    bool connectWake(QDBusConnection bus,
                     const QString& service = QStringLiteral("org.freedesktop.login1"));

    // The trigger handlers and the timers' work, public so that tests drive them.
    Q_SLOT void onPrepareForSleep(bool sleeping);
    void onApplicationState(Qt::ApplicationState state);
    void onReachability(QNetworkInformation::Reachability reachability);
    void onRepeat();
    void onRetry();
    void onLatchExpired();

    // Whether rates of time `updated` (seconds since 1970) call for a retry at `now`: none,
    // older than an hour, or ahead of the clock (the clock may have been wrong).
    static bool isStale(std::optional<double> updated, double now);

    // Points the rate services at the addresses stored under "ratesPrimaryURL",
    // "ratesFallbackURL" and "ratesHistoricalURL"; an absent key, or an address that is not
    // https (or http to a loopback address), leaves the built-in one.
    static void useServiceSettings(const platform::Defaults& settings);

private:
    void finished(int generation, bool stored);
    void retryIfStale();

    Intervals intervals;
    QTimer repeatTimer;
    QTimer retryTimer;
    QTimer latchTimer;
    bool inFlight = false;
    int generation = 0; // of the refresh in flight; a later answer of an older one is no latch
    int asked = 0;
};

} // namespace tamsu::app
