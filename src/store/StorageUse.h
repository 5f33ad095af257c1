#pragma once

#include <QString>

namespace glintmere {

// Bytes on disk of the files in `directory` (not below it); a file with several names
// (an unchanged screen's captures) counts once.
qint64 folderBytes(const QString &directory);

// Bytes on disk of the store at `path` with its write-ahead log and index.
qint64 storeFileBytes(const QString &path);

} // namespace glintmere
