#pragma once

#include "core/Expected.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace glintmere {

// Points of a backup where a test makes the record change under it.
enum class BackupStep {
    StoreCopied, // the store's snapshot is in the copy; no capture file is yet
    FileCopied, // after each capture file or segment
};

struct BackupOptions
{
    // Progress and notes, one console line each.
    std::function<void(const QString &)> say;
    // Asked between steps; true gives the backup up, leaving nothing behind.
    std::function<bool()> shouldStop;
    std::function<void(BackupStep)> atStep; // tests
    // How long to wait for an archive pass of another process to end.
    std::chrono::seconds archiveWait = std::chrono::minutes(15);
};

// What a backup holds.
struct BackupReport
{
    qint64 captures = 0; // captures in the copy
    qint64 files = 0; // capture files and segments in the copy
    qint64 linkedFiles = 0; // ... of which hard links of others (unchanged screens)
    qint64 bytes = 0; // written: the store and the files' bytes
    // Captures of the snapshot deleted from the record before their files were copied:
    // left out of the copy too.
    qint64 deletedMeanwhile = 0;
    // Files the record's store names that the record lacks (or cannot read): their
    // captures are in the copy as in the record, without their picture.
    QStringList missingFiles;
    // "ok", or what SQLite's quick check of the copied store found.
    QString storeCheck;
};

// Writes a consistent copy of the record whose store is at `storePath` into the new
// folder `target`, while the record may be in use: the store through SQLite's backup
// API inside one read transaction (a snapshot; saves of other connections go on),
// then every capture file and archive segment that snapshot names, as private files,
// hard links kept. The archive lock is held throughout, so that no segment is written
// or rewritten and no JPEG archived meanwhile. The copy is laid out as the record is
// (Glintmere.sqlite, captures/, archive/) and opens as a record of its own.
//
// `target` must not exist or be an empty folder. Everything is written into a
// partial folder beside it, synced, and renamed to `target` at the end: a backup that
// fails (a full disk, a file that cannot be written, an interruption) leaves nothing.
Expected<BackupReport> backupRecord(const QString &storePath, const QString &target, const BackupOptions &options);

} // namespace glintmere
