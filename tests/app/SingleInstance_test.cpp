#include "app/platform/SingleInstance.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace tamsu::app {
namespace {

// The second launch, in a process of its own: this test program started again with only the
// child case selected; it hands its arguments over and reports the outcome in its exit status.
TEST(SingleInstanceChild, HandsOver)
{
    if (qEnvironmentVariableIsEmpty("TAMSU_HANDOVER_CHILD")) {
        GTEST_SKIP() << "runs only as the second process";
    }
    const QStringList arguments =
        qEnvironmentVariable("TAMSU_HANDOVER_CHILD").split(u'\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(SingleInstance::handOver(arguments, 3000));
}

// Starts a second process with the same runtime folder; true when it handed over.
bool secondLaunch(const QString& runtime, const QString& program, const QStringList& arguments,
                  const QStringList& env = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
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
    QTRY_COMPARE(activations.size(), 2);
    // Another address is taken and ignored.
    ASSERT_TRUE(secondLaunch(runtime.path(), self, child,
                             {QStringLiteral("TAMSU_HANDOVER_CHILD=https://example.com")}));
    QTest::qWait(100);
    EXPECT_EQ(activations.size(), 2);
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
    QTRY_COMPARE(activations.size(), 1);
}

// The real program, started a second time, hands over to us and ends at once.
TEST_F(SingleInstanceTest, ProgramHandsOverToTheRunningInstance)
{
    const QString program = QStringLiteral(TAMSU_BINARY_DIR "/bin/tamsu-app");
    if (!QFile::exists(program)) {
        GTEST_SKIP() << "tamsu-app is not built";
    }
    SingleInstance first;
    ASSERT_EQ(first.listen(), SingleInstance::Outcome::listening);
    QSignalSpy activations(&first, &SingleInstance::activationRequested);
    ASSERT_TRUE(secondLaunch(runtime.path(), program, {QStringLiteral("TAMSU://x")},
                             {QStringLiteral("QT_QPA_PLATFORM=offscreen")}));
    QTRY_COMPARE(activations.size(), 1);
}

} // namespace
} // namespace tamsu::app
