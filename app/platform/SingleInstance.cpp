// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamsu::app {

namespace {

// A hand-over is a handful of arguments; anything longer is not ours and is dropped.
constexpr qint64 maxMessage = 64 * 1024;

// What lstat says of a path; nothing when there is nothing there.
std::optional<struct stat> entryAt(const QString& path)
{
    struct stat st {};

    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        return std::nullopt;
    }
    return st;
}

// A real folder (not a link to one) of this user that nobody else may enter.
bool isPrivateFolder(const QString& path)
{
    const auto st = entryAt(path);
    return st && S_ISDIR(st->st_mode) && st->st_uid == getuid() && (st->st_mode & 07777) == 0700;
}

// The folder for the socket when the runtime folder is missing or not private: one of our own
// under the temporary folder, made for this user. Nothing when someone else holds that name.
QString privateFolder()
{
    const QString path = QDir::tempPath() + QStringLiteral("/tamsu-") + QString::number(getuid());
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    // Ours but opened up (by hand, or made under another umask): close it again.
    if (const auto st = entryAt(path);
        st && S_ISDIR(st->st_mode) && st->st_uid == getuid() && (st->st_mode & 07777) != 0700) {
        ::chmod(native.constData(), 0700);
    }
    return isPrivateFolder(path) ? path : QString();
}

// Our socket: a socket file of this user.
bool isOurSocket(const QString& path)
{
    const auto st = entryAt(path);
    return st && S_ISSOCK(st->st_mode) && st->st_uid == getuid();
}

// Clears the socket path of whatever answers nobody there: a socket left by an instance that
// died, or a file, link or folder put in its way. False when something stays.
bool clearPath(const QString& path)
{
    const auto st = entryAt(path);
    if (!st) {
        return true;
    }
    if (S_ISDIR(st->st_mode)) {
        return QDir(path).removeRecursively();
    }
    return ::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT;
}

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

SingleInstance::SingleInstance(QObject* parent, int idleMs)
    : QObject(parent)
    , idleMs(idleMs)
{}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketPath()
{
    // Only a folder that is ours alone keeps others from planting a socket of their own there
    // or from reaching ours.
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QDir::isAbsolutePath(dir) || !isPrivateFolder(dir)) {
        dir = privateFolder();
    }
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/tamsu.socket");
}

bool SingleInstance::handOver(const QStringList& arguments, int timeoutMs)
{
    const QString path = socketPath();
    if (path.isEmpty() || !isOurSocket(path)) {
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(path);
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
    const QString path = socketPath();
    if (path.isEmpty()) {
        return Outcome::failed;
    }
    if (handOver({}, 200)) {
        return Outcome::otherInstance;
    }
    // Nothing there answers: whatever holds the path is not a live instance's socket.
    if (!clearPath(path)) {
        return Outcome::failed;
    }
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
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
        // A hand-over is written and closed at once; a connection still open after a few
        // seconds only holds a descriptor of ours, and goes.
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, socket, [socket] {
            if (!socket->property("done").toBool()) {
                socket->setProperty("done", true);
                socket->abort();
                socket->deleteLater();
            }
        });
        idle->start(idleMs);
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
