#pragma once

#include "core/Expected.h"

#include <QList>
#include <QStringList>

#include <sqlite3.h>

namespace glintmere {

class CaptureLocations;

// What one deletion took out of the store.
struct RemovedCaptures
{
    QList<qint64> ids; // oldest first
    QStringList files; // their files, listed in removed_file until removeListedFiles() ends
    qint64 bytes = 0; // what those files held, for a size limit (read only when asked)
};

// Deletes the captures whose ids lie in [lowId, highId], oldest first, at most `limit`
// of them (all when negative): slice, screenshot, tags, the trigram index's and the
// short-gram index's entries. One transaction, which also lists their files in
// removed_file: the rows go first and the files after, so a kill in between leaves
// files without rows, listed for finishRemovals(), and never a row without its file.
// A file that a capture outside the range still names (captures of one second share
// a name) is kept. Archived captures' frames: see releaseSegmentFrames().
Expected<RemovedCaptures> removeCaptureRows(sqlite3 *db, const CaptureLocations &locations, qint64 lowId, qint64 highId,
    qint64 limit, bool measureFiles = false);

// Whether any stored capture names a frame of archive segment `name`.
Expected<bool> segmentStillNamed(sqlite3 *db, const QString &name);

// Removes the files of a deletion and then forgets them in removed_file. A file that
// is already gone counts as removed; one that cannot be removed stays listed.
Expected<int> removeListedFiles(sqlite3 *db, const QStringList &files);

// Removes every file still listed in removed_file: the deletion a kill interrupted.
// Files under `skipUnder` (when given) stay listed: another process may be at work
// there.
Expected<int> finishRemovals(sqlite3 *db, const QString &skipUnder = {});

} // namespace glintmere
