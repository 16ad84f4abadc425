// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace tamsu::app {

// One running application per user. The first launch listens on a local socket in the user's
// runtime folder; a later launch connects, hands over its arguments and exits. The running
// instance treats what arrives as data only: an empty hand-over (a plain second launch) or a
// "tamsu:" address asks for the window to come forward, and nothing else ever happens.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // A connection that has not handed over and closed within `idleMs` is dropped.
    explicit SingleInstance(QObject* parent = nullptr, int idleMs = 3000);
    ~SingleInstance() override;

    // The socket's path: $XDG_RUNTIME_DIR/tamsu.socket when that folder is this user's own with
    // mode 0700; else the same name in a private folder "tamsu-<uid>" of the temporary folder.
    // Empty when neither can be had.
    static QString socketPath();

    // Hands the arguments to a running instance of the same user. True when one took them.
    static bool handOver(const QStringList& arguments, int timeoutMs = 1000);

    // Starts listening. Another instance that started in the meantime answers on the socket
    // (and is asked to come forward); a socket that cannot be made leaves the application
    // running alone.
    enum class Outcome {
        listening,
        otherInstance,
        failed,
    };
    Outcome listen();

    // Whether a hand-over with these arguments brings the window forward: no arguments (a
    // second start), or any argument whose scheme, in any letter case, is "tamsu".
    static bool asksForActivation(const QStringList& arguments);

Q_SIGNALS:
    // A second launch asked for the window.
    void activationRequested();

private:
    void accept();
    void read(QLocalSocket* socket);

    QLocalServer* server = nullptr;
    int idleMs;
};

} // namespace tamsu::app
