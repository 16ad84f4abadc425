// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/sheets/SheetCommands.h"
#include "app/support/SheetFixture.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <QTextEdit>

#include <csignal>
#include <cstdio>

// A process killed with SIGKILL while the user types: what is on disk afterwards. The test
// program starts itself again as the typing process (the "Child" tests, which do nothing unless
// TAMSU_KILL_CHILD names what to do), waits for its report and kills it.
namespace tamsu::app::testing {
namespace {

void report(const char* what)
{
    std::fputs(what, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

TEST(SheetKill, Child)
{
    const QString role = qEnvironmentVariable("TAMSU_KILL_CHILD");
    if (role.isEmpty())
        GTEST_SKIP() << "run by the kill tests only";
    SheetStore store;
    if (role == u"type") {
        QTextEdit edit;
        TextEditSheetEditor port(&edit, {});
        SheetCommands commands(store, port);
        QObject::connect(&edit, &QTextEdit::textChanged, &commands, &SheetCommands::scheduleSave);
        commands.loadCurrentSheet();
        QTest::keyClicks(&edit, QStringLiteral(" saved"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !commands.saveTimer().isActive(); }, 10000));
        QTest::keyClicks(&edit, QStringLiteral(" pending"));
        report("typing");
    } else {
        // Save after save, as fast as the disk allows. The report follows the first save, so
        // the kill never lands before anything was written, however loaded the machine is.
        const auto save = [&](int n) {
            store.updateCurrent(QString::number(n) + u':' + QString(n % 5000, u'x'));
        };
        save(1);
        report("writing");
        for (int n = 2;; ++n)
            save(n);
    }
    QTest::qWait(60000);
}

class SheetKillTest : public SheetFolders {
public:
    // Starts the typing process in the role given and kills it once it reports `ready`.
    void runAndKill(const char* role, const char* ready, int afterMs)
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TAMSU_KILL_CHILD"), QString::fromLatin1(role));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=SheetKill.Child")});
        ASSERT_TRUE(child.waitForStarted(60000));
        QByteArray out;
        while (!out.contains(ready)) {
            ASSERT_TRUE(child.waitForReadyRead(120000)) << out.toStdString();
            out += child.readAllStandardOutput();
        }
        if (afterMs > 0)
            QTest::qWait(afterMs);
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    }
};

TEST_F(SheetKillTest, AKillWhileTypingLosesOnlyTheEditsOfThePendingSave)
{
    putSheets(local,
              {
                  {idA, "start"}
    },
              idA);
    runAndKill("type", "typing", 0);
    EXPECT_EQ(fileBytes(local / (str(idA) + ".txt")), "start saved");
    EXPECT_EQ(fileBytes(local / "index.json"), indexJson({idA}, idA));
}

TEST_F(SheetKillTest, AKillDuringASaveLeavesAWholeFile)
{
    putSheets(local,
              {
                  {idA, "start"}
    },
              idA);
    runAndKill("write", "writing", 150);
    const std::optional<std::string> text = fileBytes(local / (str(idA) + ".txt"));
    ASSERT_TRUE(text);
    const size_t colon = text->find(':');
    ASSERT_NE(colon, std::string::npos) << *text;
    const int n = std::stoi(text->substr(0, colon));
    EXPECT_GT(n, 0);
    EXPECT_EQ(text->substr(colon + 1), std::string(static_cast<size_t>(n % 5000), 'x'));
    EXPECT_EQ(fileBytes(local / "index.json"), indexJson({idA}, idA));
}

} // namespace
} // namespace tamsu::app::testing
