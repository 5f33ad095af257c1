#pragma once

#include <QString>

namespace glintmere {

// What the user can do about a store that fails: from SQLite's (extended) result code
// of the failure, one or two plain sentences.
QString adviceForStoreFailure(int sqliteCode);

// What the user can do about a store that cannot be opened at all, from its reason.
QString adviceForUnopenableStore(const QString &reason);

} // namespace glintmere
