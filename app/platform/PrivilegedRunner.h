// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace tamsu::app {

// Runs one program with administrator rights, asking the user through the desktop's
// authentication agent. The program and its arguments go to the system as a list, never as a
// shell text, so no path can turn into a command.
class PrivilegedRunner {
public:
    enum class Outcome {
        succeeded,  // the program ran and exited with 0
        failed,     // it ran and failed, or the user is not allowed (no agent, wrong password)
        cancelled,  // the user dismissed the authentication dialog
        unavailable // there is no way to gain the rights here (pkexec missing or not started)
    };

    virtual ~PrivilegedRunner() = default;

    // Blocks until the program has ended.
    virtual Outcome run(const QString& program, const QStringList& arguments) = 0;

    // The runner in use: pkexec, unless a test put its own in place (nullptr restores pkexec).
    static PrivilegedRunner& shared();
    static void setShared(PrivilegedRunner* runner);
};

// polkit's pkexec, started through QProcess with an argument list.
class PkexecRunner : public PrivilegedRunner {
public:
    // `pkexec` is the program to start: by default the system's own, never one found through
    // PATH, which the user's environment decides.
    explicit PkexecRunner(QString pkexec = QStringLiteral("/usr/bin/pkexec"));

    Outcome run(const QString& program, const QStringList& arguments) override;

private:
    QString pkexec;
};

} // namespace tamsu::app
