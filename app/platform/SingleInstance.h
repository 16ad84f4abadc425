// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace tamsu::app {

// What a later launch hands over: its arguments, and what its launcher gave it so that a window
// may come forward. Under Wayland only a token from the compositor lets a program raise a
// window; on X11 the startup id ends the launcher's busy cursor and carries its time.
struct Launch {
    QStringList arguments;
    QByteArray activationToken; // XDG_ACTIVATION_TOKEN
    QByteArray startupId;       // DESKTOP_STARTUP_ID

    // The launcher's token and startup id, from the environment. Read before the QApplication
    // exists: Qt's X11 platform takes DESKTOP_STARTUP_ID out of the environment as it starts.
    static Launch fromEnvironment();

    // The message on the socket: "tamsu-launch 1", then "token=", "startup-id=" and one "arg="
    // field per argument, each ended by a NUL. A token that is not printable ASCII, or longer
    // than 4 KiB, is left out, in both directions; unknown fields are ignored. Anything else
    // (a launcher of an earlier build) is a plain list of NUL-ended arguments.
    QByteArray encode() const;
    static Launch decode(const QByteArray& bytes);

    bool operator==(const Launch&) const = default;
};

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
    // mode 0700; else the same name in a private folder "tamsu-<uid>-XXXXXX" of the temporary
    // folder that mkdtemp made, its path recorded in "Tamsu/socket-folder" of the user's state
    // folder. Empty when neither can be had.
    static QString socketPath();

    // Hands the launch to a running instance of the same user. True when one took it.
    static bool handOver(const Launch& launch, int timeoutMs = 1000);

    // Starts listening. Another instance that started in the meantime answers on the socket
    // (and is asked to come forward with this launch's token); a socket that cannot be made
    // leaves the application running alone.
    enum class Outcome {
        listening,
        otherInstance,
        failed,
    };
    Outcome listen(const Launch& launch = {});

    // Whether a hand-over with these arguments brings the window forward: no arguments (a
    // second start), or any argument whose scheme, in any letter case, is "tamsu".
    static bool asksForActivation(const QStringList& arguments);

Q_SIGNALS:
    // A second launch asked for the window, with its launcher's token and startup id (either
    // may be empty).
    void activationRequested(const QByteArray& activationToken, const QByteArray& startupId);

private:
    void accept();
    void read(QLocalSocket* socket);

    QLocalServer* server = nullptr;
    int idleMs;
};

} // namespace tamsu::app
