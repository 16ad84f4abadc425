#include "app/platform/Dialogs.h"
#include "app/platform/PrivilegedRunner.h"
#include "app/shell/CLI.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <optional>

namespace tamsu::app {
namespace {

// Stands in for pkexec. A succeeding runner really runs the command it was given (as the
// test's own user), so the script and its arguments are exercised too.
class FakeRunner : public PrivilegedRunner {
public:
    explicit FakeRunner(Outcome answer)
        : answer(answer)
    {}

    Outcome run(const QString& program, const QStringList& arguments) override
    {
        calls.append(QStringList{program} + arguments);
        if (answer != Outcome::succeeded) {
            return answer;
        }
        QProcess process;
        process.start(program, arguments);
        process.waitForFinished(-1);
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
                   ? Outcome::succeeded
                   : Outcome::failed;
    }

    Outcome answer;
    QList<QStringList> calls;
};

class RecordingDialogs : public Dialogs {
public:
    std::optional<QString> savePath(QWidget*, FileKind, const QString&) override { return {}; }

    QStringList openPaths(QWidget*) override { return {}; }

    bool print(QWidget*, QPrinter&) override { return false; }

    void alert(QWidget*, const QString& text, const QString& informative) override
    {
        alerts.append({text, informative});
    }

    QList<QStringList> alerts;
};

bool writeFile(const QString& path, const QByteArray& bytes, bool executable)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write(bytes);
    file.close();
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (executable) {
        permissions |= QFile::ExeOwner;
    }
    return file.setPermissions(permissions);
}

QString linkTarget(const QString& path)
{
    QFileInfo info(path);
    if (!info.isSymLink()) {
        return {};
    }
    QProcess readlink;
    readlink.start(QStringLiteral("readlink"), {QStringLiteral("--"), path});
    readlink.waitForFinished(-1);
    return QString::fromLocal8Bit(readlink.readAllStandardOutput()).trimmed();
}

class CLITest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // A folder name with a quote and a blank, which a shell text would misread.
        appDir = dir.filePath(QStringLiteral("Tam's app"));
        ASSERT_TRUE(QDir().mkpath(appDir));
        tool = appDir + QStringLiteral("/tamsu-eval");
        binDir = dir.filePath(QStringLiteral("bin"));
        ASSERT_TRUE(QDir().mkpath(binDir));
        link = binDir + QStringLiteral("/tamsu");
        CLI::setToolPath(tool);
        CLI::setLinkPath(link);
    }

    void TearDown() override
    {
        CLI::setToolPath({});
        CLI::setLinkPath({});
        CLI::setFolderWritableForTesting(std::nullopt);
    }

    QTemporaryDir dir;
    QString appDir, tool, binDir, link;
};

TEST_F(CLITest, InstallTable)
{
    using Outcome = PrivilegedRunner::Outcome;
    enum class Before {
        nothing,
        ourLink,
        otherLink,
        regularFile,
        folder
    };
    enum class Tool {
        executable,
        missing,
        notExecutable
    };

    struct Row {
        const char* name;
        Before before;
        Tool tool;
        bool writable;
        std::optional<Outcome> runner; // the runner's answer when it is asked
        bool result;
        bool installedAfter;
    };

    const Row rows[] = {
        {"nothing there",                             Before::nothing,     Tool::executable,    true,  {},                   true,  true },
        {"our link",                                  Before::ourLink,     Tool::executable,    true,  {},                   true,  true },
        {"another link",                              Before::otherLink,   Tool::executable,    true,  {},                   true,  true },
        {"regular file",                              Before::regularFile, Tool::executable,    true,  {},                   false, false},
        {"folder",                                    Before::folder,      Tool::executable,    true,  {},                   false, false},
        {"tool missing",                              Before::nothing,     Tool::missing,       true,  {},                   false, false},
        {"tool not executable",                       Before::nothing,     Tool::notExecutable, true,  {},                   false, false},
        {"unwritable, runner succeeds",               Before::nothing,     Tool::executable,    false,
         Outcome::succeeded,                                                                                                 true,  true },
        {"unwritable, another link, runner succeeds", Before::otherLink,   Tool::executable,    false,
         Outcome::succeeded,                                                                                                 true,  true },
        {"unwritable, runner fails",                  Before::nothing,     Tool::executable,    false, Outcome::failed,
         false,                                                                                                                     false},
        {"unwritable, cancelled",                     Before::otherLink,   Tool::executable,    false, Outcome::cancelled,
         false,                                                                                                                     false},
        {"unwritable, no runner",                     Before::nothing,     Tool::executable,    false, Outcome::unavailable,
         false,                                                                                                                     false},
        {"unwritable, no runner, link in place",      Before::ourLink,     Tool::executable,    false,
         Outcome::unavailable,                                                                                               true,  true },
        {"unwritable, regular file",                  Before::regularFile, Tool::executable,    false,
         Outcome::succeeded,                                                                                                 false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(tool);
        QFile::remove(link);
        QDir(link).removeRecursively();
        if (row.tool != Tool::missing) {
            ASSERT_TRUE(writeFile(tool, "#!/bin/sh\n", row.tool == Tool::executable));
        }
        switch (row.before) {
        case Before::nothing: break;
        case Before::ourLink: ASSERT_TRUE(QFile::link(tool, link)); break;
        case Before::otherLink: ASSERT_TRUE(QFile::link(QStringLiteral("/bin/true"), link)); break;
        case Before::regularFile: ASSERT_TRUE(writeFile(link, "theirs", true)); break;
        case Before::folder: ASSERT_TRUE(QDir().mkpath(link + QStringLiteral("/inside"))); break;
        }
        CLI::setFolderWritableForTesting(row.writable ? std::nullopt : std::optional(false));
        EXPECT_EQ(CLI::isInstalled(), row.before == Before::ourLink);

        FakeRunner runner(row.runner.value_or(Outcome::failed));
        EXPECT_EQ(CLI::install(runner), row.result);
        EXPECT_EQ(CLI::isInstalled(), row.installedAfter);
        if (row.installedAfter) {
            EXPECT_EQ(linkTarget(link), tool);
        }
        if (row.before == Before::regularFile) {
            QFile file(link);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray("theirs"));
        }
        if (row.before == Before::folder) {
            EXPECT_TRUE(QFileInfo(link + QStringLiteral("/inside")).isDir());
        }
        if (!row.runner) {
            EXPECT_TRUE(runner.calls.isEmpty());
            continue;
        }
        if (row.before == Before::regularFile) {
            EXPECT_TRUE(runner.calls.isEmpty()); // refused before any rights are asked for
            continue;
        }
        ASSERT_EQ(runner.calls.size(), 1);
        const QStringList& call = runner.calls.front();
        ASSERT_EQ(call.size(), 7);
        EXPECT_EQ(call[0], QStringLiteral("/bin/sh"));
        EXPECT_EQ(call[1], QStringLiteral("-c"));
        EXPECT_FALSE(call[2].contains(tool)); // the paths never become script text
        EXPECT_EQ(call.mid(3), (QStringList{QStringLiteral("sh"), binDir, tool, link}));
    }
}

TEST_F(CLITest, FallbackCreatesTheFolderAndRefusesFiles)
{
    ASSERT_TRUE(writeFile(tool, "#!/bin/sh\n", true));
    CLI::setFolderWritableForTesting(false);
    const QString deep = dir.filePath(QStringLiteral("usr/local/bin/tamsu"));
    CLI::setLinkPath(deep);
    FakeRunner runner(PrivilegedRunner::Outcome::succeeded);
    EXPECT_TRUE(CLI::install(runner));
    EXPECT_EQ(linkTarget(deep), tool);

    // The script checks again itself: a file put there in between stays.
    QStringList command = CLI::privilegedCommand();
    QFile::remove(deep);
    ASSERT_TRUE(writeFile(deep, "theirs", false));
    QProcess process;
    process.start(command.takeFirst(), command);
    process.waitForFinished(-1);
    EXPECT_NE(process.exitCode(), 0);
    EXPECT_FALSE(QFileInfo(deep).isSymLink());
}

TEST(CLIQuoting, ShellWordsRoundTrip)
{
    const QString words[] = {QStringLiteral("plain"),      QStringLiteral("it's"),
                             QStringLiteral("a b"),        QStringLiteral("x'; rm -rf ~; '"),
                             QStringLiteral("$HOME `id`"), QStringLiteral(""),
                             QStringLiteral("''\\\"")};
    for (const QString& word : words) {
        SCOPED_TRACE(word.toStdString());
        QProcess shell;
        shell.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"), QStringLiteral("printf %s ") + CLI::shellQuoted(word)});
        shell.waitForFinished(-1);
        EXPECT_EQ(QString::fromUtf8(shell.readAllStandardOutput()), word);
    }
    EXPECT_EQ(CLI::shellQuoted(QStringLiteral("it's")), QStringLiteral("'it'\\''s'"));
}

TEST_F(CLITest, FailureAlertShowsAQuotedManualCommand)
{
    CLI::setLinkPath({});
    EXPECT_EQ(CLI::manualCommand(),
              QStringLiteral("sudo ln -sf '") + dir.path() +
                  QStringLiteral("/Tam'\\''s app/tamsu-eval' /usr/local/bin/tamsu"));
    CLI::setToolPath(QStringLiteral("/opt/tamsu/tamsu-eval"));
    EXPECT_EQ(CLI::manualCommand(),
              QStringLiteral("sudo ln -sf '/opt/tamsu/tamsu-eval' /usr/local/bin/tamsu"));
    CLI::setToolPath(tool);
    CLI::setLinkPath(link);

    RecordingDialogs dialogs;
    FakeRunner runner(PrivilegedRunner::Outcome::unavailable);
    int installed = 0;
    EXPECT_FALSE(CLI::installCommand(
        nullptr, [&] { ++installed; }, dialogs, runner)); // no tool
    ASSERT_EQ(dialogs.alerts.size(), 1);
    EXPECT_EQ(dialogs.alerts[0][0],
              QStringLiteral("Couldn’t install the tamsu command. You can run this in Terminal:"));
    EXPECT_EQ(dialogs.alerts[0][1], CLI::manualCommand());
    EXPECT_EQ(installed, 0);

    ASSERT_TRUE(writeFile(tool, "#!/bin/sh\n", true));
    EXPECT_TRUE(CLI::installCommand(
        nullptr, [&] { ++installed; }, dialogs, runner));
    EXPECT_EQ(installed, 1);
    EXPECT_EQ(dialogs.alerts.size(), 1);
}

TEST(PkexecRunner, ArgumentListAndExitStatuses)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString argsFile = dir.filePath(QStringLiteral("args"));

    struct Row {
        int exitCode;
        PrivilegedRunner::Outcome outcome;
    };

    const Row rows[] = {
        {0,   PrivilegedRunner::Outcome::succeeded},
        {1,   PrivilegedRunner::Outcome::failed   },
        {126, PrivilegedRunner::Outcome::cancelled},
        {127, PrivilegedRunner::Outcome::failed   },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.exitCode);
        const QString fake = dir.filePath(QStringLiteral("pkexec-%1").arg(row.exitCode));
        ASSERT_TRUE(writeFile(fake,
                              QStringLiteral("#!/bin/sh\nprintf '%s\\0' \"$@\" > '%1'\nexit %2\n")
                                  .arg(argsFile)
                                  .arg(row.exitCode)
                                  .toUtf8(),
                              true));
        PkexecRunner runner(fake);
        const QStringList arguments = {QStringLiteral("-c"), QStringLiteral("x'; y"),
                                       QStringLiteral("a b"), QStringLiteral("")};
        EXPECT_EQ(runner.run(QStringLiteral("/bin/sh"), arguments), row.outcome);
        QFile file(argsFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QList<QByteArray> got = file.readAll().split('\0');
        got.removeLast();
        EXPECT_EQ(got, (QList<QByteArray>{"/bin/sh", "-c", "x'; y", "a b", ""}));
    }
    PkexecRunner missing(dir.filePath(QStringLiteral("no-such-pkexec")));
    EXPECT_EQ(missing.run(QStringLiteral("/bin/true"), {}), PrivilegedRunner::Outcome::unavailable);
}

} // namespace
} // namespace tamsu::app
