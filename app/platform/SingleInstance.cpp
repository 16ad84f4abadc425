// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/SingleInstance.h"

#include "platform/Files.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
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
    return st && S_ISDIR(st->st_mode) && st->st_uid == platform::folderOwner() &&
           (st->st_mode & 07777) == 0700;
}

// The user's own state folder, "Tamsu" in $XDG_STATE_HOME (".local/state" in the home folder
// when that is unset or not absolute): no link, and nobody else's.
std::optional<platform::Folder> stateFolder()
{
    std::filesystem::path base;
    if (const QByteArray state = qgetenv("XDG_STATE_HOME"); state.startsWith('/')) {
        base = state.toStdString();
    } else if (const QByteArray home = qgetenv("HOME"); !home.isEmpty()) {
        base = std::filesystem::path(home.toStdString()) / ".local" / "state";
    } else {
        return std::nullopt;
    }
    if (!platform::createFolders(base, 0700)) {
        return std::nullopt;
    }
    return platform::openFolder(base, "Tamsu", true, 0700);
}

// The record in the state folder of the socket's folder.
constexpr const char* recordName = "socket-folder";

std::optional<QString> recordedFolder(const platform::Folder& state)
{
    const std::optional<std::string> bytes = platform::readFileAt(state.fd(), recordName, 4096);
    if (!bytes) {
        return std::nullopt;
    }
    const QString path = QFile::decodeName(QByteArray::fromStdString(*bytes)).trimmed();
    if (!QDir::isAbsolutePath(path) || !isPrivateFolder(path)) {
        return std::nullopt;
    }
    return path;
}

// The folder for the socket when the runtime folder is missing or not private: a folder of the
// temporary folder whose name mkdtemp picked, so that no other account can have made it first,
// recorded in the user's own state folder, where every later launch finds it. A record whose
// folder is gone (the temporary folder emptied at boot), is a link or is not this user's alone
// is replaced by a new folder. Nothing when no state folder of the user's can be had.
QString privateFolder()
{
    const std::optional<platform::Folder> state = stateFolder();
    if (!state) {
        return {};
    }
    if (const std::optional<QString> recorded = recordedFolder(*state)) {
        return *recorded;
    }
    QByteArray name = QFile::encodeName(QDir::tempPath() + QStringLiteral("/tamsu-") +
                                        QString::number(getuid()) + QStringLiteral("-XXXXXX"));
    if (!::mkdtemp(name.data())) {
        return {};
    }
    const QString made = QFile::decodeName(name);
    const std::string record = name.toStdString() + "\n";
    if (!platform::writeFileAtomicallyAt(state->fd(), recordName, record, 0600)) {
        ::rmdir(name.constData());
        return {};
    }
    // Two first launches at once each made a folder: the record that stands decides for both.
    if (const std::optional<QString> recorded = recordedFolder(*state);
        recorded && *recorded != made) {
        ::rmdir(name.constData());
        return *recorded;
    }
    return made;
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
