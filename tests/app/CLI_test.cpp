// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/l10n/L10n.h"
#include "app/platform/Dialogs.h"
#include "app/platform/PrivilegedRunner.h"
#include "app/shell/CLI.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tamsu::app {
namespace {

// Stands in for pkexec. A succeeding runner really runs the command it was given (as the
// test's own user), so the script and its arguments are exercised too.
class FakeRunner : public PrivilegedRunner {
public:
    explicit FakeRunner(Outcome answer)
        : answer(answer)
    {}

    // The call is recorded before the answer is looked at, so refused and cancelled requests also
    // show up in calls. With the answer succeeded, the returned outcome comes from the real
    // process: a script that exits with 1 gives failed all the same.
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
    // One entry per request, with the program at index 0 and its arguments after it.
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

    // One entry per alert: the main text at index 0, the informative text at index 1.
    QList<QStringList> alerts;
};

// Creates or truncates the file and leaves it with owner rights alone, 0700 when executable and
// 0600 otherwise. The trust checks need this: a file written here is not writable by group or
// others until a test changes its mode.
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

// Calls chmod directly because the tests need exact octal modes, including the sticky bit in
// 01777, which QFile::Permissions cannot express. Unlike the mode of a newly made folder, the
// result does not depend on the umask.
bool setMode(const QString& path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// Gives the target text as it is stored in the link, without resolving it, so a comparison with
// the tool's path is literal. Anything that is not a symbolic link, or is missing, gives an empty
// string; a dangling link still gives its target.
QString linkTarget(const QString& path)
{
    QFileInfo info(path);
    if (!info.isSymLink()) {
        return {};
    }
    QProcess readlink;
    // The "--" ends the options, so a path that begins with a dash is still read as a path.
    readlink.start(QStringLiteral("readlink"), {QStringLiteral("--"), path});
    readlink.waitForFinished(-1);
    return QString::fromLocal8Bit(readlink.readAllStandardOutput()).trimmed();
}

class CLITest : public ::testing::Test {
protected:
    // Gives each test a fresh folder and points the static settings of CLI into it, so that no
    // test touches the real link location. A failed assertion here keeps the test body from
    // running.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The expected results of the trust checks are built from this path and compared as text,
        // so links in the temporary folder's own path have to be resolved first.
        root = QFileInfo(dir.path()).canonicalFilePath();
        // A folder name with a quote and a blank, which a shell text would misread.
        appDir = root + QStringLiteral("/Tam's app");
        ASSERT_TRUE(QDir().mkpath(appDir));
        ASSERT_TRUE(setMode(appDir, 0755)); // whatever the umask
        // The test's own user stands in for root, and the walk up stops at the temporary
        // folder (above it, /tmp is writable by everyone).
        CLI::setTrustForTesting(::getuid(), root);
        // Just the path is set here. No tool exists until a test writes one, and the failure alert
        // test counts on that for its first attempt.
        tool = appDir + QStringLiteral("/tamsu-eval");
        binDir = dir.filePath(QStringLiteral("bin"));
        ASSERT_TRUE(QDir().mkpath(binDir));
        link = binDir + QStringLiteral("/tamsu");
        CLI::setToolPath(tool);
        CLI::setLinkPath(link);
    }

    // The settings live in CLI and not in the fixture, so without this reset they would carry over
    // into whichever test runs next in the same process.
    void TearDown() override
    {
        CLI::setToolPath({});
        CLI::setLinkPath({});
        CLI::setFolderWritableForTesting(std::nullopt);
        CLI::setTrustForTesting(std::nullopt);
    }

    // Deletes the whole tree when the fixture is destroyed, which happens after TearDown.
    QTemporaryDir dir;
    QString root, appDir, tool, binDir, link;
};

// Each row sets up what is at the link path and the tool, then checks three things: what install
// returns, what isInstalled says before and after, and whether and how the runner was asked. Rows
// without a runner answer must get by without asking it.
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
        // False forces the answer "not writable"; true leaves the decision to the real check of
        // the folder.
        bool writable;
        std::optional<Outcome> runner; // the runner's answer when it is asked
        // The return value and the state afterwards are separate columns, so an install that
        // reports success without leaving a link fails the row.
        bool result;
        bool installedAfter;
    };

    // The last rows need care. With "no runner, link in place" the runner is still asked once and
    // answers unavailable, yet install returns true because the right link is already there. With
    // "unwritable, regular file" the runner would succeed, but it must not be asked at all.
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
        // Removes a file or the link itself, never the link's target. It fails on the folder left
        // by the folder row, which the recursive removal below then clears; for the other rows
        // that removal finds nothing.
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
        // The folder gets a child so that the check after the install can tell whether its
        // contents survived.
        case Before::folder: ASSERT_TRUE(QDir().mkpath(link + QStringLiteral("/inside"))); break;
        }
        // The folder really is writable by the test's user. That is what lets FakeRunner create
        // the link in the unwritable rows although it has no extra rights; the override merely
        // makes CLI take the privileged route.
        CLI::setFolderWritableForTesting(row.writable ? std::nullopt : std::optional(false));
        EXPECT_EQ(CLI::isInstalled(), row.before == Before::ourLink);

        // Rows without an answer get a failing runner, so a request that should not happen cannot
        // turn into a success.
        FakeRunner runner(row.runner.value_or(Outcome::failed));
        EXPECT_EQ(CLI::install(runner), row.result);
        EXPECT_EQ(CLI::isInstalled(), row.installedAfter);
        if (row.installedAfter) {
            // Reads the link independently of CLI, so isInstalled is not the sole witness of the
            // result.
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
        // One request per install, so the user would be asked for a password once at most. Its
        // seven items are /bin/sh, -c, the script, and then the four words checked below.
        ASSERT_EQ(runner.calls.size(), 1);
        const QStringList& call = runner.calls.front();
        ASSERT_EQ(call.size(), 7);
        EXPECT_EQ(call[0], QStringLiteral("/bin/sh"));
        EXPECT_EQ(call[1], QStringLiteral("-c"));
        EXPECT_FALSE(call[2].contains(tool)); // the paths never become script text
        // After "sh -c script" the next word becomes $0 and the rest the positional parameters: $0
        // is "sh", $1 the folder, $2 the tool and $3 the link. The script depends on this order,
        // so a change to it must be made in both places.
        EXPECT_EQ(call.mid(3), (QStringList{QStringLiteral("sh"), binDir, tool, link}));
    }
}

// The program as `cmake --install` lays it out (DESTDIR), and the tool it would link: the
// driver in bin/, or, named as a package installs it and on the path, nothing to link.
TEST_F(CLITest, InstallTreeLinksTheToolInBin)
{
    const QString build = QStringLiteral(TAMSU_BINARY_DIR);
    if (!QFileInfo(build + QStringLiteral("/bin/tamsu-app")).isExecutable() ||
        !QFileInfo(build + QStringLiteral("/bin/tamsu-eval")).isExecutable()) {
        GTEST_SKIP() << "the programs are not built";
    }
    const QString destdir = dir.filePath(QStringLiteral("destdir"));
    QProcess install;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // DESTDIR is put in front of the prefix, so /opt/tamsu ends up as destdir/opt/tamsu inside the
    // temporary folder and the real /opt stays untouched.
    environment.insert(QStringLiteral("DESTDIR"), destdir);
    install.setProcessEnvironment(environment);
    install.start(QStringLiteral(TAMSU_CMAKE_COMMAND),
                  {QStringLiteral("--install"), build, QStringLiteral("--prefix"),
                   QStringLiteral("/opt/tamsu")});
    // Waits up to two minutes. A timeout or a cmake that does not start gives false here, before
    // the exit code is read.
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
    // The canonical path can be taken only now, because canonicalFilePath gives an empty string
    // for a folder that does not exist yet.
    const QString tree = QFileInfo(destdir).canonicalFilePath() + QStringLiteral("/opt/tamsu");
    const QString program = tree + QStringLiteral("/libexec/tamsu");
    ASSERT_TRUE(QFileInfo(program + QStringLiteral("/tamsu-app")).isExecutable());
    CLI::setTrustForTesting(::getuid(), root);
    const QByteArray savedPath = qgetenv("PATH");
    // The tree's own bin comes first, so a tamsu in it is found before one in the system folders.
    // The folder of the test link is left out, so the link cannot count as a command on the path.
    qputenv("PATH", QFile::encodeName(tree + QStringLiteral("/bin")) + ":/usr/bin:/bin");

    const QString driver = tree + QStringLiteral("/bin/tamsu-eval");
    const QString packaged = tree + QStringLiteral("/bin/tamsu");
    if (QFileInfo::exists(driver)) { // a build not configured as a package installs the driver
        EXPECT_EQ(CLI::toolPathFor(program), driver);
        CLI::setToolPath(CLI::toolPathFor(program));
        // The driver's folder is on the path, but under the name tamsu-eval it does not provide
        // the tamsu command, so a link is still needed.
        EXPECT_FALSE(CLI::isInstalled());
        FakeRunner runner(PrivilegedRunner::Outcome::failed);
        EXPECT_TRUE(CLI::install(runner));
        EXPECT_EQ(linkTarget(link), driver);
        // The link has to go before the rename, since it would dangle afterwards and spoil the
        // later check that no link was made.
        ASSERT_TRUE(QFile::remove(link));
        // Turns the same tree into the packaged layout, so one build covers both cases. A build
        // already configured as a package skips this block and arrives below with the tool under
        // that name.
        ASSERT_TRUE(QFile::rename(driver, packaged));
    }
    EXPECT_EQ(CLI::toolPathFor(program), packaged);
    CLI::setToolPath(CLI::toolPathFor(program));
    EXPECT_TRUE(CLI::isOnPath());
    EXPECT_TRUE(CLI::isInstalled());
    FakeRunner runner(PrivilegedRunner::Outcome::failed);
    // Success here means there was nothing to do: the command already resolves through the path,
    // so neither a link nor a runner request may appear.
    EXPECT_TRUE(CLI::install(runner));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(runner.calls.isEmpty());
    // Off the path, the packaged tool is linked like the driver.
    qputenv("PATH", "/usr/bin:/bin");
    EXPECT_FALSE(CLI::isInstalled());
    EXPECT_TRUE(CLI::install(runner));
    EXPECT_EQ(linkTarget(link), packaged);
    qputenv("PATH", savedPath);
}

// The link's parent folders do not exist at first, so the privileged script has to create
// usr/local/bin before it links. The second half runs that script by itself, without the checks
// that install makes beforehand.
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
    // start takes the list by reference, so it sees it after takeFirst has removed the program, in
    // whichever order the two arguments are evaluated.
    process.start(command.takeFirst(), command);
    process.waitForFinished(-1);
    EXPECT_NE(process.exitCode(), 0);
    EXPECT_FALSE(QFileInfo(deep).isSymLink());
}

// Sends each quoted word through a real shell and expects the same text back. A word that fell
// apart would show: unquoted, "a b" reaches printf as two arguments and is printed as "ab".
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
    // Pins the exact form: the quoted part is closed, an escaped quote is added outside, and a new
    // quoted part opens, giving 'it' then \' then 's'.
    EXPECT_EQ(CLI::shellQuoted(QStringLiteral("it's")), QStringLiteral("'it'\\''s'"));
}

TEST_F(CLITest, FailureAlertShowsAQuotedManualCommand)
{
    // With the link path cleared, the manual command names /usr/local/bin/tamsu, which lets the
    // expected text below be written out in full.
    CLI::setLinkPath({});
    EXPECT_EQ(CLI::manualCommand(),
              QStringLiteral("sudo ln -sfn '") + root +
                  QStringLiteral("/Tam'\\''s app/tamsu-eval' /usr/local/bin/tamsu"));
    CLI::setToolPath(QStringLiteral("/opt/tamsu/tamsu-eval"));
    EXPECT_EQ(CLI::manualCommand(),
              QStringLiteral("sudo ln -sfn '/opt/tamsu/tamsu-eval' /usr/local/bin/tamsu"));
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
    // The informative text is the bare command, so it can be copied into a terminal as it stands.
    EXPECT_EQ(dialogs.alerts[0][1], CLI::manualCommand());
    EXPECT_EQ(installed, 0);

    ASSERT_TRUE(writeFile(tool, "#!/bin/sh\n", true));
    // The runner still answers unavailable, but the link's folder is writable and the tool now
    // exists, so the install works without it. The callback runs once and no second alert is
    // added.
    EXPECT_TRUE(CLI::installCommand(
        nullptr, [&] { ++installed; }, dialogs, runner));
    EXPECT_EQ(installed, 1);
    EXPECT_EQ(dialogs.alerts.size(), 1);
}

// Covers the tool, the folders above it up to root, their owner, and links on the way. A refusal
// names the path that is at fault, which need not be the tool or even lie on the path that was
// passed in.
TEST_F(CLITest, OnlyAToolThatOthersCannotChangeIsTrusted)
{
    ASSERT_TRUE(writeFile(tool, "#!/bin/sh\n", true));
    const QString build = root + QStringLiteral("/build");
    ASSERT_TRUE(QDir().mkpath(build));
    ASSERT_TRUE(setMode(build, 0777));
    ASSERT_TRUE(writeFile(build + QStringLiteral("/tamsu-eval"), "#!/bin/sh\n", true));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/loose"), "#!/bin/sh\n", true));
    ASSERT_TRUE(setMode(root + QStringLiteral("/loose"), 0777));
    // These three links test that the real location counts. For example, via-build/tamsu-eval is
    // refused because of build, the folder the link leads to, and not because of via-build.
    ASSERT_TRUE(QFile::link(appDir, root + QStringLiteral("/installed")));
    ASSERT_TRUE(QFile::link(build, root + QStringLiteral("/via-build")));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/loose"), appDir + QStringLiteral("/loose")));

    // Each row changes the mode of one path for its check (".": the temporary folder) and
    // names the path that is refused ("" when the tool is trusted).
    struct Row {
        const char* name;
        const char* tool;
        const char* changed;
        mode_t mode;
        const char* refused;
        // Moves the trusted user to the test's own id plus one, since an ordinary user cannot give
        // files away. The files stay the same but now belong to somebody else.
        bool otherOwner;
    };

    const Row rows[] = {
        {"installed copy",                  "Tam's app/tamsu-eval", "",                     0,     "",                     false},
        {"tool writable by its group",      "Tam's app/tamsu-eval", "Tam's app/tamsu-eval", 0770,
         "Tam's app/tamsu-eval",                                                                                           false},
        {"tool writable by others",         "Tam's app/tamsu-eval", "Tam's app/tamsu-eval", 0702,
         "Tam's app/tamsu-eval",                                                                                           false},
        {"folder writable by its group",    "Tam's app/tamsu-eval", "Tam's app",            0775,  "Tam's app",
         false                                                                                                                  },
        {"folder writable by others",       "Tam's app/tamsu-eval", "Tam's app",            0757,  "Tam's app",
         false                                                                                                                  },
        {"sticky folder writable by all",   "Tam's app/tamsu-eval", "Tam's app",            01777, "Tam's app",
         false                                                                                                                  },
        {"a folder higher up writable",     "Tam's app/tamsu-eval", ".",                    0770,  ".",                    false},
        {"owned by another user",           "Tam's app/tamsu-eval", "",                     0,     "Tam's app/tamsu-eval", true },
        {"a link into a trusted folder",    "installed/tamsu-eval", "",                     0,     "",                     false},
        {"a link into a writable folder",   "via-build/tamsu-eval", "",                     0,     "build",                false},
        {"the tool a link to a loose file", "Tam's app/loose",      "",                     0,     "loose",                false},
        {"missing",                         "Tam's app/none",       "",                     0,     "Tam's app/none",       false},
    };
    // The dot maps to root itself and not to root followed by "/.", because the refused path is
    // compared as text.
    auto at = [&](const char* relative) {
        return QString::fromUtf8(relative) == u'.' ? root
                                                   : root + u'/' + QString::fromUtf8(relative);
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CLI::setTrustForTesting(row.otherOwner ? ::getuid() + 1 : ::getuid(), root);

        struct stat before {};

        const QString changed = *row.changed ? at(row.changed) : QString();
        if (!changed.isEmpty()) {
            ASSERT_EQ(::stat(QFile::encodeName(changed).constData(), &before), 0);
            ASSERT_TRUE(setMode(changed, row.mode));
        }
        // The result is taken while the changed mode is in force and compared after the mode is
        // restored, so each row starts from the original modes.
        std::optional<QString> refused = CLI::untrustedPart(at(row.tool));
        if (!changed.isEmpty()) {
            // st_mode also holds the file type; the mask keeps just the permission bits along with
            // setuid, setgid and sticky, which is what chmod takes.
            ASSERT_TRUE(setMode(changed, before.st_mode & 07777));
        }
        EXPECT_EQ(refused, *row.refused ? std::optional(at(row.refused)) : std::nullopt);
    }

    // A relative path is refused as a whole and returned unchanged.
    EXPECT_EQ(CLI::untrustedPart(QStringLiteral("tamsu-eval")),
              std::optional(QString("tamsu-eval")));
    // Without the stand-in only root's files count: the test's files pass exactly when the test
    // runs as root.
    CLI::setTrustForTesting(std::nullopt, root);
    EXPECT_EQ(CLI::untrustedPart(tool).has_value(), ::getuid() != 0);
}

TEST_F(CLITest, AnUntrustedToolIsRefusedWithItsReason)
{
    ASSERT_TRUE(writeFile(tool, "#!/bin/sh\n", true));
    ASSERT_TRUE(setMode(appDir, 0777));
    RecordingDialogs dialogs;
    FakeRunner runner(PrivilegedRunner::Outcome::succeeded);
    int installed = 0;
    // Both routes must refuse: the direct link into a writable folder and the one that would go
    // through the runner. The runner would succeed if asked, so nothing but the trust check can
    // stop the second pass.
    for (bool writable : {true, false}) {
        SCOPED_TRACE(writable);
        CLI::setFolderWritableForTesting(writable ? std::nullopt : std::optional(false));
        EXPECT_FALSE(CLI::installCommand(
            nullptr, [&] { ++installed; }, dialogs, runner));
        EXPECT_TRUE(runner.calls.isEmpty()); // no administrator is asked for
        // exists follows links and is false for a dangling one, so isSymLink is needed to notice
        // that as well.
        EXPECT_FALSE(QFileInfo::exists(link) || QFileInfo(link).isSymLink());
    }
    EXPECT_EQ(installed, 0);
    ASSERT_EQ(dialogs.alerts.size(), 2);
    // The alert names the folder that others can write to, not the tool inside it, so the user
    // learns which path to lock down.
    EXPECT_EQ(dialogs.alerts[0][0], L10n::fill(QStringLiteral("cliUntrusted"), appDir));
    EXPECT_TRUE(dialogs.alerts[0][0].contains(QStringLiteral("“") + appDir + QStringLiteral("”")));
    EXPECT_EQ(dialogs.alerts[0][1], CLI::manualCommand());
    EXPECT_TRUE(dialogs.alerts[0][1].startsWith(QStringLiteral("sudo ln -sfn '")));

    // Once the folder is locked down the same tool links.
    ASSERT_TRUE(setMode(appDir, 0755));
    // The loop's last pass left the folder forced to unwritable; clearing that returns to the
    // direct route.
    CLI::setFolderWritableForTesting(std::nullopt);
    EXPECT_TRUE(CLI::installCommand(
        nullptr, [&] { ++installed; }, dialogs, runner));
    EXPECT_EQ(installed, 1);
    EXPECT_EQ(linkTarget(link), tool);
}

// Uses tags in both texts, as a path may contain them. If Qt guessed the format, it could render
// them as markup and show a path or command that differs from the real one.
TEST(QtDialogsAlert, ShowsItsTextsAsPlainText)
{
    QWidget window;
    QtDialogs dialogs;
    const QString text = QStringLiteral("<b>/tmp/<i>x</i></b> can change");
    const QString informative = QStringLiteral("sudo ln -sfn '/tmp/<b>a</b>' /usr/local/bin/tamsu");
    dialogs.alert(&window, text, informative);
    // Finding the box here requires that alert returns while the box is still open and that the
    // box is a child of the given window.
    auto* box = window.findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    // These are the object names Qt gives the labels inside QMessageBox. Should a Qt release
    // rename them, the null checks below fail before any label is used.
    auto* main = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* more = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(main, nullptr);
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(main->textFormat(), Qt::PlainText);
    EXPECT_EQ(more->textFormat(), Qt::PlainText);
    EXPECT_EQ(main->text(), text);
    EXPECT_EQ(more->text(), informative);
    box->close();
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

    // 126 is the status pkexec gives when the user dismisses the password dialog, so it alone
    // counts as cancelled. 127 is a plain failure and not unavailable, because pkexec itself did
    // start.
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
        // Every argument ends with a NUL, so the split yields one piece too many. Five arguments
        // give six pieces: the fifth is the real empty argument and the sixth is the nothing after
        // the last NUL, dropped here.
        got.removeLast();
        EXPECT_EQ(got, (QList<QByteArray>{"/bin/sh", "-c", "x'; y", "a b", ""}));
    }
    // A program that cannot be started must be told apart from one that ran and failed.
    PkexecRunner missing(dir.filePath(QStringLiteral("no-such-pkexec")));
    EXPECT_EQ(missing.run(QStringLiteral("/bin/true"), {}), PrivilegedRunner::Outcome::unavailable);
}

} // namespace
} // namespace tamsu::app
