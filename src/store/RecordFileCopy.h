#pragma once

#include <QHash>
#include <QString>

#include <utility>

namespace glintmere {

// How one file reached a copy of the record.
enum class FileCopyOutcome {
    Copied, // its bytes were written
    Linked, // a hard link of a file copied before, as it is in the record
    SourceMissing, // the record's file is gone (deleted since it was named)
    SourceUnreadable, // the record's file cannot be read (error() says why)
    Failed, // the copy cannot be written (a full disk...): error() says why
};

// Copies files of a record into another folder as private files (0600, their
// modification times kept). Files that are hard links of one another in the record
// (captures of an unchanged screen) become hard links of one another in the copy, so
// that the copy takes no more room than the record; where the copy's file system has
// no hard links, the bytes are copied again.
class RecordFileCopy
{
public:
    // Copies `source` to `target`, which must not exist.
    FileCopyOutcome copy(const QString &source, const QString &target);
    // Why the last copy() did not copy or link.
    const QString &error() const { return m_error; }
    // Bytes written by all copies so far (links cost none).
    qint64 bytesWritten() const { return m_bytesWritten; }

private:
    FileCopyOutcome copyBytes(int sourceFd, const QString &source, const QString &target);

    QString m_error;
    qint64 m_bytesWritten = 0;
    // A record file with several names, by device and inode: its first copy.
    QHash<std::pair<quint64, quint64>, QString> m_copiesOfLinked;
};

} // namespace glintmere
