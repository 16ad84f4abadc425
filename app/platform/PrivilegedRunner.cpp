// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/PrivilegedRunner.h"

#include <QFileInfo>
#include <QProcess>

namespace tamsu::app {

namespace {

PrivilegedRunner* installed = nullptr;

// pkexec's own exit statuses: the authentication dialog was dismissed, or authorisation could
// not be obtained (not allowed, or no authentication agent in the session).
constexpr int pkexecDismissed = 126;
constexpr int pkexecNotAuthorised = 127;

} // namespace

PrivilegedRunner& PrivilegedRunner::shared()
{
    static PkexecRunner pkexec;
    return installed ? *installed : pkexec;
}

void PrivilegedRunner::setShared(PrivilegedRunner* runner)
{
    installed = runner;
}

PkexecRunner::PkexecRunner(QString pkexec)
    : pkexec(std::move(pkexec))
{}

PrivilegedRunner::Outcome PkexecRunner::run(const QString& program, const QStringList& arguments)
{
    if (!QFileInfo(pkexec).isExecutable()) {
        return Outcome::unavailable;
    }
    QProcess process;
    process.setProgram(pkexec);
    process.setArguments(QStringList{program} + arguments);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(-1)) {
        return Outcome::unavailable;
    }
    // The user answers the password prompt meanwhile; there is no time limit on that.
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit) {
        return Outcome::failed;
    }
    switch (process.exitCode()) {
    case 0: return Outcome::succeeded;
    case pkexecDismissed: return Outcome::cancelled;
    case pkexecNotAuthorised: return Outcome::failed;
    default: return Outcome::failed;
    }
}

} // namespace tamsu::app
