#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Runs `work` on a thread of its own on which file permissions hold even for root:
// CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH are dropped from that thread only (Linux
// capabilities are per thread), so a test of an unwritable directory means the same
// under CI's root as under a user. Returns false if the capabilities could not be
// dropped; `work` has not run then.
bool runWithFilePermissionsEnforced(const std::function<void()> &work);

// A program and its arguments.
struct ProgramRun
{
    QString program;
    QStringList arguments;
};

// `program` run so that file permissions hold for it even under root: through setpriv
// (util-linux), which drops the same two capabilities for the program it starts.
// Unchanged for any other user.
ProgramRun withFilePermissionsEnforced(const QString &program, const QStringList &arguments);
