// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QSocketNotifier;

namespace tamsu::app {

// SIGTERM, SIGINT and SIGHUP, delivered as a Qt signal on the main thread. The handler only
// writes the signal number into a pipe; the event loop reads it, so the saving code runs as
// ordinary main-thread code. One instance per process.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    void received(int signalNumber);

private:
    void drain();

    QSocketNotifier* notifier = nullptr;
};

} // namespace tamsu::app
