#pragma once

#include <QString>

namespace glintmere {

// What the user can do about a store that fails: from SQLite's (extended) result code
// of the failure, one or two plain sentences.
QString adviceForStoreFailure(int sqliteCode);

// What the user can do about a store that cannot be opened at all, from its reason.
QString adviceForUnopenableStore(const QString &reason);
// The same on the command line, after the line that says why.
QString commandLineAdviceForUnopenableStore(const QString &reason);

// What the user can do about a store that opens but is damaged: the window's banner
// and its dialog, which offer to rebuild it.
QString adviceForDamagedStore();

} // namespace glintmere
