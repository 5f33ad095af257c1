#include "store/CaptureArchive.h"

#include "store/CaptureDecoder.h"
#include "store/CaptureIds.h"
#include "store/CaptureLocations.h"
#include "store/CaptureRemoval.h"
#include "store/SegmentReader.h"
#include "store/SqliteQuery.h"
#include "store/StoreLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glintmere {

namespace {

using namespace captureids;

const QLatin1String partialSuffix(".partial");

// One capture on its way into a segment.
struct Member
{
    qint64 id = 0;
    QString storedUri;
    QString file;
    int frame = 0;
};

QString prepared(sqlite3 *db, const char *sql, SqliteStatement &kept)
{
    sqlite3_stmt *raw = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    kept.reset(raw);
    return rc == SQLITE_OK ? QString() : sqliteErrorText(db, rc);
}

// Runs one statement with text parameters; the error, empty on success. `changed`
// receives the rows it changed.
QString execute(sqlite3 *db, const char *sql, const QStringList &texts, qint64 *changed = nullptr)
{
    SqliteStatement statement;
    if (QString error = prepared(db, sql, statement); !error.isEmpty())
        return error;
    SqliteQuery query(db, statement.get());
    for (int i = 0; i < texts.size(); ++i)
        query.bind(i + 1, texts[i]);
    if (!query.run())
        return query.error();
    if (changed)
        *changed = sqlite3_changes64(db);
    return {};
}

QString inTransaction(sqlite3 *db, const std::function<QString()> &work)
{
    int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return sqliteErrorText(db, rc);
    QString error = work();
    if (error.isEmpty()) {
        rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            error = sqliteErrorText(db, rc);
    }
    if (!error.isEmpty() && !sqlite3_get_autocommit(db))
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return error;
}

bool syncDirectory(const QString &directory)
{
    const int fd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

qint64 fileBytes(const QString &path)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? qint64(info.st_blocks) * 512 : 0;
}

// Peak signal-to-noise ratio of two luma planes, in dB (infinite when equal).
double lumaPsnr(const CapturePlanes &jpeg, const AVFrame *frame)
{
    double squares = 0;
    for (int row = 0; row < jpeg.height; ++row) {
        const std::uint8_t *a = jpeg.luma.data() + qsizetype(row) * jpeg.lumaStride;
        const std::uint8_t *b = frame->data[0] + qsizetype(row) * frame->linesize[0];
        qint64 rowSquares = 0;
        for (int x = 0; x < jpeg.width; ++x) {
            const int d = int(a[x]) - int(b[x]);
            rowSquares += d * d;
        }
        squares += double(rowSquares);
    }
    const double mse = squares / (double(jpeg.width) * jpeg.height);
    return mse == 0 ? INFINITY : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The first second after the local hour that holds `second`.
qint64 localHourEnd(qint64 second)
{
    const QTime time = QDateTime::fromSecsSinceEpoch(second).time();
    return second - (time.minute() * 60 + time.second()) + 3600;
}

class ArchiveRun
{
public:
    ArchiveRun(sqlite3 *db, const CaptureLocations &locations, const ArchiveOptions &options)
        : m_db(db)
        , m_locations(locations)
        , m_options(options)
    {
    }

    QString run();
    ArchiveSummary summary;

private:
    QString archiveHour(const QList<Member> &captures);
    QString archiveSegment(QList<Member> members, QSize size);
    QString moveRows(const QString &name, const QString &segmentPath, const QList<Member> &checked, bool leavesOrphans);
    void keep(const Member &member, const QString &why)
    {
        ++summary.keptAsJpeg;
        summary.problems << QStringLiteral("%1 stays a JPEG: %2").arg(member.file, why);
    }
    bool stopping() const { return m_options.shouldStop && m_options.shouldStop(); }
    void step(ArchiveStep step) const
    {
        if (m_options.atStep)
            m_options.atStep(step);
    }

    sqlite3 *m_db;
    const CaptureLocations &m_locations;
    const ArchiveOptions &m_options;
    CaptureDecoder m_decoder;
};

QString ArchiveRun::run()
{
    if (!QDir().mkpath(m_locations.archiveDirectory()))
        return QStringLiteral("the archive folder %1 cannot be created").arg(m_locations.archiveDirectory());
    const qint64 endId = firstIdOfSecond(m_options.beforeSecond);
    qint64 fromId = 0;
    const char *const candidates
        = "SELECT sc.slice_id, sc.uri FROM screenshot sc "
          "WHERE sc.slice_id >= ?1 AND sc.slice_id < ?2 AND sc.uri IS NOT NULL AND sc.uri NOT LIKE 'archive/%' "
          "AND NOT EXISTS (SELECT 1 FROM waiting_capture w WHERE w.slice_id = sc.slice_id) "
          "ORDER BY sc.slice_id LIMIT ?3";
    SqliteStatement statement;
    if (QString error = prepared(m_db, candidates, statement); !error.isEmpty())
        return error;
    while (fromId < endId && !stopping()) {
        QList<Member> hour;
        {
            SqliteQuery first(m_db, statement.get());
            first.bind(1, fromId).bind(2, endId).bind(3, 1);
            if (!first.next())
                return first.error();
            const qint64 hourFirstId = first.int64(0);
            fromId = std::min(firstIdOfSecond(localHourEnd(secondOfId(hourFirstId))), endId);
            SqliteStatement all;
            if (QString error = prepared(m_db, candidates, all); !error.isEmpty())
                return error;
            SqliteQuery members(m_db, all.get());
            members.bind(1, hourFirstId).bind(2, fromId).bind(3, -1);
            while (members.next()) {
                const QString stored = members.text(1);
                hour << Member {members.int64(0), stored, m_locations.resolvedFile(stored), 0};
            }
            if (!members.ok())
                return members.error();
        }
        if (QString error = archiveHour(hour); !error.isEmpty())
            return error;
    }
    return {};
}

QString ArchiveRun::archiveHour(const QList<Member> &captures)
{
    // Consecutive captures of one size make one segment.
    QList<Member> run;
    QSize runSize;
    for (const Member &member : captures) {
        if (stopping())
            return {};
        if (member.file.isEmpty()) {
            keep(member, QStringLiteral("its location is not a file of this store"));
            continue;
        }
        const auto size = m_decoder.size(QUrl::fromLocalFile(member.file));
        if (!size) {
            keep(member, size.error());
            continue;
        }
        if (size->width() % 2 != 0 || size->height() % 2 != 0) {
            keep(member, QStringLiteral("a picture of odd size"));
            continue;
        }
        if (!run.isEmpty() && size.value() != runSize) {
            if (QString error = archiveSegment(run, runSize); !error.isEmpty())
                return error;
            run.clear();
        }
        runSize = size.value();
        run << member;
    }
    if (!run.isEmpty() && !stopping())
        return archiveSegment(run, runSize);
    return {};
}

QString ArchiveRun::archiveSegment(QList<Member> members, QSize size)
{
    const QDateTime start = QDateTime::fromSecsSinceEpoch(secondOfId(members.first().id));
    const QString name = start.toString(QStringLiteral("yyyy-MM-dd'T'HH")) + QLatin1Char('_')
        + QString::number(members.first().id) + QStringLiteral(".mp4");
    const QString segmentPath = m_locations.archiveDirectory() + QLatin1Char('/') + name;
    const QString partialPath = m_locations.archiveDirectory() + QStringLiteral("/.") + name + partialSuffix;

    // Encode. A capture that cannot be read or is not 4:2:0 stays a JPEG.
    QList<Member> written;
    {
        auto writer = SegmentWriter::create(partialPath, size, m_options.encoding);
        if (!writer)
            return writer.error();
        for (Member &member : members) {
            if (stopping())
                return {};
            const auto planes = m_decoder.decode(QUrl::fromLocalFile(member.file));
            if (!planes) {
                keep(member, planes.error());
                continue;
            }
            if (!planes->hasChroma || planes->chromaShiftX != 1 || planes->chromaShiftY != 1) {
                keep(member, QStringLiteral("its colours are not 4:2:0"));
                continue;
            }
            const auto added = writer.value()->add(planes.value());
            if (!added)
                return added.error();
            member.frame = writer.value()->frameCount() - 1;
            written << member;
        }
        if (written.isEmpty())
            return {};
        const auto finished = writer.value()->finish();
        if (!finished)
            return finished.error();
    }
    step(ArchiveStep::PartialWritten);

    // Listed before it has its name: a kill from here until the rows point at it
    // leaves a file that the next open removes.
    if (QString error = inTransaction(m_db,
            [&] { return execute(m_db, "INSERT OR IGNORE INTO removed_file (path) VALUES (?1)", {segmentPath}); });
        !error.isEmpty()) {
        QFile::remove(partialPath);
        return error;
    }
    if (::rename(QFile::encodeName(partialPath).constData(), QFile::encodeName(segmentPath).constData()) != 0) {
        const QString error = QStringLiteral("cannot name the segment %1: %2").arg(segmentPath, qt_error_string(errno));
        QFile::remove(partialPath);
        return error;
    }
    syncDirectory(m_locations.archiveDirectory());

    // Check every frame against its JPEG.
    QList<Member> checked;
    bool failedChecks = false;
    {
        auto reader = SegmentReader::open(segmentPath);
        if (!reader)
            return reader.error(); // listed: removed at the next open, the JPEGs untouched
        for (const Member &member : std::as_const(written)) {
            const auto frame = reader.value()->frame(member.frame);
            const auto planes = m_decoder.decode(QUrl::fromLocalFile(member.file));
            if (!frame || !planes) {
                keep(member, !frame ? frame.error() : planes.error());
                failedChecks = true;
                continue;
            }
            const double psnr = lumaPsnr(planes.value(), frame.value());
            if (psnr < m_options.minimumPsnr) {
                keep(member, QStringLiteral("its frame differs too much (PSNR %1 dB)").arg(psnr, 0, 'f', 1));
                failedChecks = true;
                continue;
            }
            checked << member;
        }
        if (reader.value()->frame(written.size()))
            return QStringLiteral("the segment %1 holds more frames than were written").arg(segmentPath);
    }
    step(ArchiveStep::Renamed);
    if (checked.isEmpty())
        return {}; // listed: removed at the next open

    const qint64 jpegBytes = [&] {
        QSet<QPair<quint64, quint64>> inodes;
        qint64 bytes = 0;
        for (const Member &member : std::as_const(checked)) {
            struct stat info
            {
            };
            // Hard links of an unchanged screen take their bytes once.
            if (::stat(QFile::encodeName(member.file).constData(), &info) == 0) {
                const QPair<quint64, quint64> inode {quint64(info.st_dev), quint64(info.st_ino)};
                if (!inodes.contains(inode)) {
                    inodes.insert(inode);
                    bytes += qint64(info.st_blocks) * 512;
                }
            }
        }
        return bytes;
    }();
    if (QString error = moveRows(name, segmentPath, checked, failedChecks); !error.isEmpty())
        return error;

    // The rows name the frames now; the JPEGs are listed in removed_file.
    QStringList jpegs;
    for (const Member &member : std::as_const(checked))
        jpegs << member.file;
    const auto removedFirst = removeListedFiles(m_db, jpegs.mid(0, 1));
    if (removedFirst)
        step(ArchiveStep::JpegsRemoving);
    const auto removedRest = removeListedFiles(m_db, jpegs.mid(1));
    if (!removedFirst || !removedRest)
        summary.problems << QStringLiteral("some JPEG files stay until the store next opens: %1")
                                .arg(!removedFirst ? removedFirst.error() : removedRest.error());
    summary.archived += int(checked.size());
    summary.segments += 1;
    summary.bytesBefore += jpegBytes;
    summary.bytesAfter += fileBytes(segmentPath);
    return {};
}

QString ArchiveRun::moveRows(
    const QString &name, const QString &segmentPath, const QList<Member> &checked, bool leavesOrphans)
{
    bool orphans = leavesOrphans;
    qint64 moved = 0;
    const QString error = inTransaction(m_db, [&]() -> QString {
        // Whoever listed the segment for removal may have removed it since (a store
        // opened by another process while this one ran): then nothing moves.
        qint64 forgotten = 0;
        if (QString error = execute(m_db, "DELETE FROM removed_file WHERE path = ?1", {segmentPath}, &forgotten);
            !error.isEmpty())
            return error;
        if (forgotten != 1 || !QFileInfo::exists(segmentPath))
            return QStringLiteral("the segment %1 was removed before its captures moved into it").arg(segmentPath);
        for (const Member &member : checked) {
            qint64 changed = 0;
            SqliteStatement statement;
            if (QString error
                = prepared(m_db, "UPDATE screenshot SET uri = ?1 WHERE slice_id = ?2 AND uri = ?3", statement);
                !error.isEmpty())
                return error;
            SqliteQuery update(m_db, statement.get());
            update.bind(1, CaptureLocations::storedFrame(name, member.frame))
                .bind(2, member.id)
                .bind(3, member.storedUri);
            if (!update.run())
                return update.error();
            changed = sqlite3_changes64(m_db);
            if (changed == 0) {
                orphans = true; // deleted (or moved) since it was read: its frame goes
                continue;
            }
            ++moved;
            if (QString error = execute(m_db, "INSERT OR IGNORE INTO removed_file (path) VALUES (?1)", {member.file});
                !error.isEmpty())
                return error;
        }
        if (moved == 0)
            return QStringLiteral("no capture of the segment %1 is left to move").arg(segmentPath);
        if (orphans) {
            if (QString error = execute(m_db, "INSERT OR IGNORE INTO segment_rewrite (name) VALUES (?1)", {name});
                !error.isEmpty())
                return error;
        }
        step(ArchiveStep::RowsMoving);
        return {};
    });
    if (!error.isEmpty() && moved == 0 && error.startsWith(QLatin1String("no capture"))) {
        // Nothing names the segment: it goes, as listed.
        const auto listed = inTransaction(m_db,
            [&] { return execute(m_db, "INSERT OR IGNORE INTO removed_file (path) VALUES (?1)", {segmentPath}); });
        if (listed.isEmpty())
            removeListedFiles(m_db, {segmentPath});
        return {};
    }
    return error;
}

} // namespace

ArchiveLock::ArchiveLock(const CaptureLocations &locations)
    : m_path(QFileInfo(locations.archiveDirectory()).absolutePath() + QStringLiteral("/archive.lock"))
    , m_lock(std::make_unique<QLockFile>(m_path))
{
    // Held for as long as a run lasts: only a dead holder's lock is stale.
    m_lock->setStaleLockTime(0);
}

bool ArchiveLock::tryLock()
{
    return m_lock->tryLock(0);
}

QString ArchiveLock::error() const
{
    switch (m_lock->error()) {
    case QLockFile::LockFailedError:
        return QStringLiteral("another Glintmere process is archiving (%1)").arg(m_path);
    case QLockFile::PermissionError:
        return QStringLiteral("the archive lock %1 cannot be created: no permission to write there").arg(m_path);
    default:
        return QStringLiteral("the archive lock %1 cannot be taken").arg(m_path);
    }
}

Expected<ArchiveSummary> archiveCaptures(sqlite3 *db, const CaptureLocations &locations, const ArchiveOptions &options)
{
    ArchiveLock lock(locations);
    if (!lock.tryLock())
        return Expected<ArchiveSummary>::failure(lock.error());
    ArchiveRun run(db, locations, options);
    const QString error = run.run();
    if (!error.isEmpty())
        return Expected<ArchiveSummary>::failure(error);
    return run.summary;
}

void removePartialSegments(const CaptureLocations &locations)
{
    const QDir archive(locations.archiveDirectory());
    const QStringList partials = archive.entryList({QStringLiteral(".*") + partialSuffix}, QDir::Files | QDir::Hidden);
    for (const QString &partial : partials) {
        if (!QFile::remove(archive.filePath(partial)))
            qCWarning(lcStore) << "cannot remove the partial segment" << archive.filePath(partial);
    }
}

} // namespace glintmere
