#pragma once

#include "core/Expected.h"

#include <QString>

namespace glintmere {

// The XDG autostart entry that starts Glintmere when the user logs in:
// <XDG_CONFIG_HOME>/autostart/io.glintmere.Glintmere.desktop, present exactly while
// the user wants it.
class AutostartEntry
{
public:
    // `executable` is the program the entry starts: by default this very program.
    explicit AutostartEntry(QString executable = {});

    static QString path();
    bool isEnabled() const;
    // Writes (atomically) or removes the entry; yields the new state.
    Expected<bool> setEnabled(bool enabled) const;

    // The Exec value that starts `executable` with no arguments. The path is quoted and
    // escaped, so that no character of it is read as a field code, a shell character or
    // an argument separator.
    static QString execValue(const QString &executable);

private:
    QString m_executable;
};

} // namespace glintmere
