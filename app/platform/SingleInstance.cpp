// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QList>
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

constexpr QByteArrayView header = "tamsu-launch 1";
constexpr qsizetype maxToken = 4096;

// A token is passed on to the compositor or the window manager as it is: only printable ASCII
// of a sane length goes through.
QByteArray checkedToken(const QByteArray& token)
{
    if (token.size() > maxToken) {
        return {};
    }
    for (const char c : token) {
        if (c < 0x20 || c > 0x7e) {
            return {};
        }
    }
    return token;
}

// The NUL-ended fields of a message; a last one without its NUL counts too.
QList<QByteArray> fields(const QByteArray& bytes)
{
    QList<QByteArray> list;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\0', start);
        if (end < 0) {
            end = bytes.size();
        }
        list << bytes.mid(start, end - start);
        start = end + 1;
    }
    return list;
}

} // namespace

Launch Launch::fromEnvironment()
{
    return {{},
            checkedToken(qgetenv("XDG_ACTIVATION_TOKEN")),
            checkedToken(qgetenv("DESKTOP_STARTUP_ID"))};
}

QByteArray Launch::encode() const
{
    QByteArray bytes = header.toByteArray() + '\0';
    auto add = [&bytes](QByteArrayView key, const QByteArray& value) {
        bytes += key.toByteArray() + '=' + value + '\0';
    };
    if (const QByteArray token = checkedToken(activationToken); !token.isEmpty()) {
        add("token", token);
    }
    if (const QByteArray id = checkedToken(startupId); !id.isEmpty()) {
        add("startup-id", id);
    }
    for (const QString& argument : arguments) {
        add("arg", argument.toUtf8());
    }
    return bytes;
}

Launch Launch::decode(const QByteArray& bytes)
{
    QList<QByteArray> list = fields(bytes);
    Launch launch;
    if (list.isEmpty() || list.front() != header) {
        for (const QByteArray& argument : list) {
            launch.arguments << QString::fromUtf8(argument);
        }
        return launch;
    }
    list.removeFirst();
    for (const QByteArray& field : list) {
        const qsizetype equals = field.indexOf('=');
        if (equals < 0) {
            continue;
        }
        const QByteArrayView key = QByteArrayView(field).first(equals);
        const QByteArray value = field.mid(equals + 1);
        if (key == "arg") {
            launch.arguments << QString::fromUtf8(value);
        } else if (key == "token") {
            launch.activationToken = checkedToken(value);
        } else if (key == "startup-id") {
            launch.startupId = checkedToken(value);
        }
    }
    return launch;
}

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

bool SingleInstance::handOver(const Launch& launch, int timeoutMs)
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
    socket.write(launch.encode());
    socket.flush();
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(timeoutMs);
    }
    return true;
}

SingleInstance::Outcome SingleInstance::listen(const Launch& launch)
{
    // Qt binds a private socket and renames it over the path, which would take the path from a
    // live instance: ask first. A socket file left by a process that died answers nobody.
    const QString path = socketPath();
    if (path.isEmpty()) {
        return Outcome::failed;
    }
    // As a plain second start: the window comes forward, whatever this launch's arguments.
    if (handOver({{}, launch.activationToken, launch.startupId}, 200)) {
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
    const Launch launch = Launch::decode(bytes);
    if (asksForActivation(launch.arguments)) {
        Q_EMIT activationRequested(launch.activationToken, launch.startupId);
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
