// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/SingleInstance.h"
#include "tools/Version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace tamsu::app {
namespace {

// The second launch, in a process of its own: this test program started again with only the
// child case selected; it hands its arguments over and reports the outcome in its exit status.
TEST(SingleInstanceChild, HandsOver)
{
    if (qEnvironmentVariableIsEmpty("TAMSU_HANDOVER_CHILD")) {
        GTEST_SKIP() << "runs only as the second process";
    }
    Launch launch = Launch::fromEnvironment();
    launch.arguments =
        qEnvironmentVariable("TAMSU_HANDOVER_CHILD").split(u'\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(SingleInstance::handOver(launch, 3000));
}

// Starts a second process with the same runtime folder; true when it handed over.
bool secondLaunch(const QString& runtime, const QString& program, const QStringList& arguments,
                  const QStringList& env = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
    environment.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
    for (const QString& kv : env) {
        environment.insert(kv.section(u'=', 0, 0), kv.section(u'=', 1));
    }
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // The running instance must answer while the second one waits: keep the loop going.
    for (int i = 0; i < 500 && process.state() != QProcess::NotRunning; ++i) {
        QTest::qWait(20);
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid());
        saved = qEnvironmentVariable("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    }

    void TearDown() override { qputenv("XDG_RUNTIME_DIR", saved.toUtf8()); }

    QTemporaryDir runtime;
    QString saved;
};

TEST_F(SingleInstanceTest, ActivationRules)
{
    struct Row {
        QStringList arguments;
        bool activates;
    };

    const Row rows[] = {
        {{},                                                   true },
        {{QStringLiteral("tamsu://open")},                     true },
        {{QStringLiteral("TAMSU://X")},                        true },
        {{QStringLiteral("Tamsu:sheet?new=1")},                true },
        {{QStringLiteral("https://tamsu.app")},                false},
        {{QStringLiteral("/home/user/sheet.txt")},             false},
        {{QStringLiteral("tamsux://open")},                    false},
        {{QString()},                                          false},
        {{QStringLiteral("--flag"), QStringLiteral("tamsu:")}, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments.join(u' ').toStdString());
        EXPECT_EQ(SingleInstance::asksForActivation(row.arguments), row.activates);
    }
}

// Bytes of a literal, NULs included.
template <qsizetype N> QByteArray raw(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

// The message of a hand-over: what goes in comes out, a token that is no plain printable text
// is dropped on either side, and the plain argument list of an earlier build still reads.
TEST(SingleInstanceMessage, CarriesArgumentsAndTokens)
{
    const QByteArray longToken(4097, 'x');

    const struct {
        const char* what;
        Launch sent;
        Launch received;
    } rows[] = {
        {"a plain second start",                                              {},                        {}},
        {"a Wayland token and an address",
         {{QStringLiteral("tamsu://open")}, "kwin-0b5e8a2f_TIME123", {}},
         {{QStringLiteral("tamsu://open")}, "kwin-0b5e8a2f_TIME123", {}}                                   },
        {"an X11 startup id, arguments with '=' and non-ASCII text",
         {{QStringLiteral("a=b"), QStringLiteral("grün"), QString()}, {}, "gnome-1234-host_TIME42"},
         {{QStringLiteral("a=b"), QStringLiteral("grün"), QString()},
          {},
          "gnome-1234-host_TIME42"}                                                                        },
        {"both, the longest token that passes",
         {{}, QByteArray(4096, 't'), "id with spaces"},
         {{}, QByteArray(4096, 't'), "id with spaces"}                                                     },
        {"a token with a line break or a control character, an overlong one",
         {{QStringLiteral("tamsu:")}, "abc\ndef", longToken},
         {{QStringLiteral("tamsu:")}, {}, {}}                                                              },
        {"a token that is not ASCII",                                         {{}, "t\xc3\xa4", "\x7f"}, {}},
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(Launch::decode(row.sent.encode()), row.received);
    }

    struct Raw {
        QByteArray bytes;
        Launch launch;
    };

    const Raw raws[] = {
  // What an earlier build sends: the arguments alone, each ended by a NUL.
        {QByteArray(),                                                   {}                                                       },
        {raw("tamsu://x\0--flag\0"),                                     {{QStringLiteral("tamsu://x"), QStringLiteral("--flag")}}},
        {raw("https://x"),                                               {{QStringLiteral("https://x")}}                          },
 // Unknown fields and fields without "=" are passed over; a last field may lack its NUL.
        {raw("tamsu-launch 1\0colour=red\0bare\0arg=tamsu:\0token=abc"),
         {{QStringLiteral("tamsu:")}, "abc", {}}                                                                                  },
 // A forged token is dropped by the receiver too.
        {raw("tamsu-launch 1\0token=a\x01"
             "b\0startup-id=ok\0"),
         {{}, {}, "ok"}                                                                                                           },
    };
    for (const Raw& raw : raws) {
        SCOPED_TRACE(raw.bytes.toStdString());
        EXPECT_EQ(Launch::decode(raw.bytes), raw.launch);
    }
}

// Only what the launcher gave is read, and only when it passes as a token.
TEST(SingleInstanceMessage, TokensComeFromTheEnvironment)
{
    qputenv("XDG_ACTIVATION_TOKEN", "wayland-token");
    qputenv("DESKTOP_STARTUP_ID", "x11-id_TIME7");
    EXPECT_EQ(Launch::fromEnvironment(), (Launch{{}, "wayland-token", "x11-id_TIME7"}));
    qputenv("XDG_ACTIVATION_TOKEN", "two\nlines");
    qunsetenv("DESKTOP_STARTUP_ID");
    EXPECT_EQ(Launch::fromEnvironment(), Launch{});
    qunsetenv("XDG_ACTIVATION_TOKEN");
}

TEST_F(SingleInstanceTest, NoRunningInstanceMeansNoHandOver)
{
    EXPECT_EQ(SingleInstance::socketPath(), runtime.path() + QStringLiteral("/tamsu.socket"));
    EXPECT_FALSE(SingleInstance::handOver({}, 200));
}

TEST_F(SingleInstanceTest, SecondProcessHandsOverAndOnlyActivates)
{
    SingleInstance first;
    ASSERT_EQ(first.listen(), SingleInstance::Outcome::listening);
    QSignalSpy activations(&first, &SingleInstance::activationRequested);
    const QString self = QCoreApplication::applicationFilePath();
    const QStringList child = {QStringLiteral("--gtest_filter=SingleInstanceChild.HandsOver")};

    // A plain second start and a "tamsu:" address in capitals each bring the window forward.
    ASSERT_TRUE(
        secondLaunch(runtime.path(), self, child, {QStringLiteral("TAMSU_HANDOVER_CHILD=\n")}));
    ASSERT_TRUE(secondLaunch(runtime.path(), self, child,
                             {QStringLiteral("TAMSU_HANDOVER_CHILD=TAMSU://x")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return activations.size() == 2; }, 5000));
    // A launcher's token and startup id reach the running instance with the request.
    ASSERT_TRUE(secondLaunch(runtime.path(), self, child,
                             {QStringLiteral("TAMSU_HANDOVER_CHILD=tamsu:"),
                              QStringLiteral("XDG_ACTIVATION_TOKEN=token-of-the-launch"),
                              QStringLiteral("DESKTOP_STARTUP_ID=id_TIME99")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return activations.size() == 3; }, 5000));
    EXPECT_EQ(activations[0], (QVariantList{QByteArray(), QByteArray()}));
    EXPECT_EQ(activations[2],
              (QVariantList{QByteArray("token-of-the-launch"), QByteArray("id_TIME99")}));
    // Another address is taken and ignored.
    ASSERT_TRUE(secondLaunch(runtime.path(), self, child,
                             {QStringLiteral("TAMSU_HANDOVER_CHILD=https://example.com")}));
    QTest::qWait(100);
    EXPECT_EQ(activations.size(), 3);
}

TEST_F(SingleInstanceTest, StaleSocketIsReplaced)
{
    {
        QFile stale(SingleInstance::socketPath());
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    SingleInstance instance;
    EXPECT_EQ(instance.listen(), SingleInstance::Outcome::listening);
    QSignalSpy activations(&instance, &SingleInstance::activationRequested);
    // A live instance is never taken over: it is asked to come forward instead.
    SingleInstance second;
    EXPECT_EQ(second.listen(), SingleInstance::Outcome::otherInstance);
    ASSERT_TRUE(QTest::qWaitFor([&] { return activations.size() == 1; }, 5000));
}

TEST_F(SingleInstanceTest, WhatIsPlantedAtTheSocketPathGivesWay)
{
    const QString path = SingleInstance::socketPath();
    const QString elsewhere = runtime.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));

    struct Row {
        const char* what;
        std::function<bool()> plant;
    };

    const Row rows[] = {
        {"a folder with a file in it",
         [&] { return QDir().mkpath(path + QStringLiteral("/inner")); }            },
        {"an empty folder",            [&] { return QDir().mkpath(path); }         },
        {"a link to a folder",         [&] { return QFile::link(elsewhere, path); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(row.plant());
        // A planted entry is no instance to hand over to, and the first instance takes the path.
        EXPECT_FALSE(SingleInstance::handOver({}, 200));
        {
            SingleInstance first;
            ASSERT_EQ(first.listen(), SingleInstance::Outcome::listening);
            SingleInstance second;
            EXPECT_EQ(second.listen(), SingleInstance::Outcome::otherInstance);
        }
        QFile::remove(path);
    }
    EXPECT_TRUE(QFileInfo(elsewhere).isDir()) << "a link's target is left alone";
}

TEST_F(SingleInstanceTest, AConnectionThatSendsNothingIsDropped)
{
    SingleInstance instance(nullptr, 300);
    ASSERT_EQ(instance.listen(), SingleInstance::Outcome::listening);
    QSignalSpy activations(&instance, &SingleInstance::activationRequested);
    QLocalSocket silent;
    silent.connectToServer(SingleInstance::socketPath());
    ASSERT_TRUE(silent.waitForConnected(1000));
    // One that starts a hand-over but never ends it is dropped just the same.
    QLocalSocket slow;
    slow.connectToServer(SingleInstance::socketPath());
    ASSERT_TRUE(slow.waitForConnected(1000));
    slow.write("tamsu:");
    slow.flush();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return silent.state() == QLocalSocket::UnconnectedState; }, 3000));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return slow.state() == QLocalSocket::UnconnectedState; }, 3000));
    EXPECT_EQ(activations.size(), 0);
    // The server still takes the next hand-over.
    EXPECT_TRUE(SingleInstance::handOver({}, 1000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return activations.size() == 1; }, 5000));
}

// Sets the variables of a test, and gives the old values back at its end.
class Environment {
public:
    void set(const char* name, const QString& value)
    {
        if (!saved.contains(name)) {
            saved.insert(name, qEnvironmentVariableIsSet(name)
                                   ? std::optional<QByteArray>(qgetenv(name))
                                   : std::nullopt);
        }
        qputenv(name, value.toUtf8());
    }

    ~Environment()
    {
        for (auto it = saved.begin(); it != saved.end(); ++it) {
            if (it.value()) {
                qputenv(it.key().constData(), *it.value());
            } else {
                qunsetenv(it.key().constData());
            }
        }
    }

private:
    QHash<QByteArray, std::optional<QByteArray>> saved;
};

// The folder of the socket path, as lstat sees it.
struct stat folderOf(const QString& socket)
{
    struct stat st {};

    EXPECT_EQ(::lstat(QFile::encodeName(QFileInfo(socket).path()).constData(), &st), 0);
    return st;
}

// A fallback folder of the temporary folder, made for this user alone, under a name mkdtemp
// picked.
void expectOwnFallback(const QString& socket, const QString& temp)
{
    SCOPED_TRACE(socket.toStdString());
    const QString folder = QFileInfo(socket).path();
    EXPECT_EQ(QFileInfo(folder).path(), temp);
    const QString prefix = QStringLiteral("tamsu-") + QString::number(getuid()) + u'-';
    EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(prefix));
    EXPECT_EQ(QFileInfo(folder).fileName().size(), prefix.size() + 6);
    EXPECT_EQ(QFileInfo(socket).fileName(), QStringLiteral("tamsu.socket"));
    const struct stat st = folderOf(socket);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, getuid());
}

class SingleInstanceFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(base.isValid());
        ASSERT_TRUE(QDir().mkpath(temp));
        env.set("TMPDIR", temp);
        env.set("XDG_STATE_HOME", base.path() + QStringLiteral("/state"));
    }

    QString folder(const char* name, mode_t mode)
    {
        const QString path = base.path() + u'/' + QString::fromUtf8(name);
        QDir().mkpath(path);
        ::chmod(QFile::encodeName(path).constData(), mode);
        return path;
    }

    QTemporaryDir base;
    QString temp = base.path() + QStringLiteral("/tmp");
    QString record = base.path() + QStringLiteral("/state/Tamsu/socket-folder");
    Environment env;
};

// A runtime folder that others may enter, or that is only a link, is not used; the socket goes
// into a private folder of the temporary folder instead, the same one for every launch.
TEST_F(SingleInstanceFolder, OnlyAPrivateRuntimeFolderIsUsed)
{
    struct Row {
        const char* what;
        std::function<QString()> runtime; // makes the runtime folder, gives its path
        bool used;
    };

    const Row rows[] = {
        {"mode 0700",               [&] { return folder("private", 0700); },               true },
        {"mode 0755",               [&] { return folder("open", 0755); },                  false},
        {"mode 0710",               [&] { return folder("group", 0710); },                 false},
        {"mode 0777",               [&] { return folder("world", 0777); },                 false},
        {"a link to a private one",
         [&] {
             const QString link = base.path() + QStringLiteral("/link");
             QFile::link(folder("target", 0700), link);
             return link;
         },                                                                                false},
        {"missing",                 [&] { return base.path() + QStringLiteral("/none"); }, false},
    };
    QString fallback;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString runtime = row.runtime();
        env.set("XDG_RUNTIME_DIR", runtime);
        const QString path = SingleInstance::socketPath();
        if (row.used) {
            EXPECT_EQ(path, runtime + QStringLiteral("/tamsu.socket"));
            const struct stat st = folderOf(path);
            EXPECT_EQ(st.st_mode & 07777, 0700u);
            EXPECT_EQ(st.st_uid, getuid());
            continue;
        }
        expectOwnFallback(path, temp);
        if (fallback.isEmpty()) {
            fallback = path;
        }
        EXPECT_EQ(path, fallback) << "every launch finds the same folder";
    }

    struct stat st {};

    ASSERT_EQ(::stat(QFile::encodeName(record).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "the record is the user's alone";
}

// Another account can make any name of the temporary folder first, and can write a folder
// shared with it: neither a folder in the way nor a recorded folder that changed hands (a link
// now, opened up, another account's) turns the single window off, and none of them is used.
TEST_F(SingleInstanceFolder, NoOneElseCanTakeTheFallbackFolder)
{
    env.set("XDG_RUNTIME_DIR", QString());
    const QString decoy = folder("decoy", 0700);
    const QString guessed = temp + QStringLiteral("/tamsu-") + QString::number(getuid());
    ASSERT_TRUE(QFile::link(decoy, guessed));
    const bool root = ::geteuid() == 0;

    struct Row {
        const char* what;
        std::function<void(const QString& recorded)> change;
    };

    const Row rows[] = {
        {"nothing changed",                         [](const QString&) {}                                              },
        {"the folder gone",                         [](const QString& recorded) { QDir(recorded).removeRecursively(); }},
        {"opened up",
         [](const QString& recorded) { ::chmod(QFile::encodeName(recorded).constData(), 0755); }                       },
        {"a link to a private folder in its place",
         [&](const QString& recorded) {
             QDir(recorded).removeRecursively();
             QFile::link(decoy, recorded);
         }                                                                                                             },
        {"another account's",
         [&](const QString& recorded) {
             if (root) {
                 ::chown(QFile::encodeName(recorded).constData(), 4242, 4242);
             }
         }                                                                                                             },
    };
    QString before;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (!before.isEmpty()) {
            row.change(QFileInfo(before).path());
        }
        const QString path = SingleInstance::socketPath();
        expectOwnFallback(path, temp);
        const bool changed = std::string_view(row.what) != "nothing changed" &&
                             (root || std::string_view(row.what) != "another account's");
        if (!before.isEmpty()) {
            EXPECT_EQ(path != before, changed);
        }
        before = path;
        // One window: the first launch listens there, and a second one hands over to it.
        SingleInstance first;
        ASSERT_EQ(first.listen(), SingleInstance::Outcome::listening);
        QSignalSpy activations(&first, &SingleInstance::activationRequested);
        SingleInstance second;
        EXPECT_EQ(second.listen(), SingleInstance::Outcome::otherInstance);
        EXPECT_TRUE(QTest::qWaitFor([&] { return activations.size() == 1; }, 5000));
    }
    EXPECT_TRUE(QFileInfo(guessed).isSymLink()) << "what is in the way is left alone";
    EXPECT_TRUE(QDir(decoy).isEmpty()) << "and nothing is put into a folder it leads to";

    // A state folder that is a link or another account's keeps no record: no socket then, and
    // the application runs alone.
    const QString state = base.path() + QStringLiteral("/state/Tamsu");
    ASSERT_TRUE(QDir(state).removeRecursively());
    ASSERT_TRUE(QFile::link(decoy, state));
    EXPECT_EQ(SingleInstance::socketPath(), QString());
    SingleInstance alone;
    EXPECT_EQ(alone.listen(), SingleInstance::Outcome::failed);
    EXPECT_TRUE(QDir(decoy).isEmpty());
}

// The real program, started a second time, hands over to us and ends at once; asked for --help
// or --version, it answers on standard output without a display and leaves us alone, and so
// it does, on standard error, for an unknown option.
TEST_F(SingleInstanceTest, ProgramHandsOverToTheRunningInstance)
{
    const QString program = QStringLiteral(TAMSU_BINARY_DIR "/bin/tamsu-app");
    if (!QFile::exists(program)) {
        GTEST_SKIP() << "tamsu-app is not built";
    }
    SingleInstance first;
    ASSERT_EQ(first.listen(), SingleInstance::Outcome::listening);
    QSignalSpy activations(&first, &SingleInstance::activationRequested);
    // Through the launcher and Qt's start, the launcher's token and startup id are kept.
    ASSERT_TRUE(secondLaunch(runtime.path(), program, {QStringLiteral("TAMSU://x")},
                             {QStringLiteral("QT_QPA_PLATFORM=offscreen"),
                              QStringLiteral("XDG_ACTIVATION_TOKEN=from-the-panel"),
                              QStringLiteral("DESKTOP_STARTUP_ID=panel-1_TIME5")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return activations.size() == 1; }, 5000));
    EXPECT_EQ(activations[0],
              (QVariantList{QByteArray("from-the-panel"), QByteArray("panel-1_TIME5")}));

    // An unknown option is an error, as for GNU programs; the version is the tool's.
    const QString version = QString::fromStdString(versionText("tamsu"));

    const struct {
        QStringList arguments;
        int status;
        QString outStart;
        QString err;
    } rows[] = {
        {{QStringLiteral("--help")},                                 0, QStringLiteral("Usage: "), {}},
        {{QStringLiteral("-h")},                                     0, QStringLiteral("Usage: "), {}},
        {{QStringLiteral("TAMSU://x"), QStringLiteral("--version")}, 0, version,                   {}},
        {{QStringLiteral("--bogus"), QStringLiteral("TAMSU://x")},
         2,                                                             {},
         QStringLiteral("tamsu-app: unknown option --bogus\n"
                        "Try 'tamsu-app --help' for more information.\n")                            },
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments.join(u' ').toStdString());
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        process.setProcessEnvironment(environment);
        process.start(program, row.arguments);
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), row.status);
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        EXPECT_TRUE(out.startsWith(row.outStart)) << out.toStdString();
        if (row.outStart == version) {
            EXPECT_EQ(out, version);
        }
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()), row.err);
    }
    QTest::qWait(100);
    EXPECT_EQ(activations.size(), 1);
}

} // namespace
} // namespace tamsu::app
