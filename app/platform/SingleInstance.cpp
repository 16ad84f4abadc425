#include "app/platform/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>

#include <sys/socket.h>
#include <unistd.h>

namespace tamsu::app {

namespace {

// A hand-over is a handful of arguments; anything longer is not ours and is dropped.
constexpr qint64 maxMessage = 64 * 1024;

// The peer of a connected local socket runs as this user.
bool sameUser(qintptr descriptor)
{
    ucred cred{};
    socklen_t size = sizeof cred;
    if (getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) {
        return false;
    }
    return cred.uid == getuid();
}

QByteArray encode(const QStringList& arguments)
{
    QByteArray bytes;
    for (const QString& argument : arguments) {
        bytes += argument.toUtf8();
        bytes += '\0';
    }
    return bytes;
}

QStringList decode(const QByteArray& bytes)
{
    QStringList arguments;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\0', start);
        if (end < 0) {
            end = bytes.size();
        }
        arguments << QString::fromUtf8(bytes.mid(start, end - start));
        start = end + 1;
    }
    return arguments;
}

} // namespace

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent)
{}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketPath()
{
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QDir::isAbsolutePath(dir)) {
        // Qt makes a private folder (mode 0700) when the variable is unset.
        dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    }
    return dir + QStringLiteral("/tamsu.socket");
}

bool SingleInstance::handOver(const QStringList& arguments, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(timeoutMs)) {
        return false;
    }
    // The folder is the user's own, but a socket someone else made there is not ours to talk to.
    if (!sameUser(socket.socketDescriptor())) {
        return false;
    }
    socket.write(encode(arguments));
    socket.flush();
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(timeoutMs);
    }
    return true;
}

SingleInstance::Outcome SingleInstance::listen()
{
    // Qt binds a private socket and renames it over the path, which would take the path from a
    // live instance: ask first. A socket file left by a process that died answers nobody.
    if (handOver({}, 200)) {
        return Outcome::otherInstance;
    }
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketPath())) {
        return Outcome::failed;
    }
    connect(server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return Outcome::listening;
}

void SingleInstance::accept()
{
    while (QLocalSocket* socket = server->nextPendingConnection()) {
        if (!sameUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() > maxMessage) {
                socket->setProperty("done", true);
                socket->abort();
                socket->deleteLater();
            }
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { read(socket); });
        if (socket->state() != QLocalSocket::ConnectedState) {
            read(socket);
        }
    }
}

void SingleInstance::read(QLocalSocket* socket)
{
    if (socket->property("done").toBool()) {
        return;
    }
    socket->setProperty("done", true);
    const QByteArray bytes = socket->readAll();
    socket->deleteLater();
    if (bytes.size() > maxMessage) {
        return;
    }
    if (asksForActivation(decode(bytes))) {
        Q_EMIT activationRequested();
    }
}

bool SingleInstance::asksForActivation(const QStringList& arguments)
{
    if (arguments.isEmpty()) {
        return true;
    }
    for (const QString& argument : arguments) {
        const QUrl url(argument);
        if (url.isValid() && url.scheme().compare(u"tamsu", Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace tamsu::app
