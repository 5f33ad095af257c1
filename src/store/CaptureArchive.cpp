#include "store/CaptureArchive.h"

#include "core/PrivateFiles.h"

#include "store/CaptureDecoder.h"
#include "store/CaptureIds.h"
#include "store/CaptureLocations.h"
#include "store/CaptureRemoval.h"
#include "store/SegmentNames.h"
#include "store/SegmentReader.h"
#include "store/SqliteQuery.h"
#include "store/StoreLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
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
    QUrl source; // what its picture is read from: its JPEG, or its frame of the segment encoded again
    int frame = 0; // in the new segment
    int monitor = 1; // the monitor it shows
    QString file() const { return source.toLocalFile(); }
};

// What the captures of a new segment leave behind once they point at it.
struct Release
{
    // Their JPEG files, each capture's own; or, when set, the one segment they all
    // came from (encoded again), which goes only when no capture names it any more.
    QString oldSegment;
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
    QString rewrite();
    ArchiveSummary summary;

private:
    QString archiveHour(const QList<Member> &captures);
    QString archiveMonitorHour(const QList<Member> &captures);
    QString archiveSegment(QList<Member> members, QSize size);
    QString rewriteSegment(const QString &oldName);
    QString writeSegment(const QString &name, QList<Member> members, QSize size, const Release &release);
    QString moveRows(const QString &name, const QString &segmentPath, const QList<Member> &checked, bool leavesOrphans,
        const Release &release, QList<qint64> &moved, QStringList &released);
    // A write transaction; see ArchiveOptions::handoff and writeOn.
    QString writeTransaction(const std::function<QString()> &work);
    QString writeTransactionHere(const std::function<QString()> &work);
    Expected<int> removeFiles(const QStringList &files);
    void keep(const Member &member, const QString &why)
    {
        ++summary.keptAsJpeg;
        summary.problems << QStringLiteral("%1 stays a JPEG: %2").arg(member.file(), why);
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

// A transaction that a save came for gives way: its progress handler interrupts it.
struct SaveInterrupt
{
    const WriteLockHandoff *handoff = nullptr;
    bool fired = false;
};

int interruptForSave(void *interrupt)
{
    auto *save = static_cast<SaveInterrupt *>(interrupt);
    save->fired = save->handoff->foregroundWaiting();
    return save->fired ? 1 : 0;
}

QString ArchiveRun::writeTransaction(const std::function<QString()> &work)
{
    if (m_options.writeOn) {
        QString error;
        m_options.writeOn([&] { error = writeTransactionHere(work); });
        return error;
    }
    return writeTransactionHere(work);
}

QString ArchiveRun::writeTransactionHere(const std::function<QString()> &work)
{
    WriteLockHandoff *handoff = m_options.handoff;
    if (!handoff)
        return inTransaction(m_db, work);
    // Saves without a pause between them would hold the transaction off for good:
    // after giving way for this long, it runs to its end.
    constexpr auto giveWayAtMost = std::chrono::seconds(1);
    const auto since = std::chrono::steady_clock::now();
    for (;;) {
        handoff->yieldToForeground(std::chrono::milliseconds(50));
        SaveInterrupt interrupt {handoff};
        const bool mayGiveWay = std::chrono::steady_clock::now() - since < giveWayAtMost;
        if (mayGiveWay)
            sqlite3_progress_handler(m_db, 100, &interruptForSave, &interrupt);
        const QString error = inTransaction(m_db, work);
        sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
        handoff->released();
        if (error.isEmpty() || !interrupt.fired)
            return error;
    }
}

Expected<int> ArchiveRun::removeFiles(const QStringList &files)
{
    std::optional<Expected<int>> removed;
    const auto remove = [&] {
        if (m_options.handoff)
            m_options.handoff->yieldToForeground(std::chrono::milliseconds(50));
        removed.emplace(removeListedFiles(m_db, files));
        if (m_options.handoff)
            m_options.handoff->released();
    };
    if (m_options.writeOn)
        m_options.writeOn(remove);
    else
        remove();
    return std::move(*removed);
}

QString ArchiveRun::run()
{
    if (!QDir().mkpath(m_locations.archiveDirectory()))
        return QStringLiteral("the archive folder %1 cannot be created").arg(m_locations.archiveDirectory());
    // The segments hold the same pixels as the captures, kept by their owner alone.
    if (::chmod(QFile::encodeName(m_locations.archiveDirectory()).constData(), S_IRWXU) != 0)
        return QStringLiteral("the archive folder %1 cannot be made private: %2")
            .arg(m_locations.archiveDirectory(), QString::fromLocal8Bit(std::strerror(errno)));
    const qint64 endId = firstIdOfSecond(m_options.beforeSecond);
    qint64 fromId = 0;
    const char *const candidates
        = "SELECT sc.slice_id, sc.uri, coalesce(s.monitor, 1) FROM screenshot sc "
          "LEFT JOIN slice s ON s.id = sc.slice_id "
          "WHERE sc.slice_id >= ?1 AND sc.slice_id < ?2 AND sc.uri IS NOT NULL AND sc.uri NOT LIKE 'archive/%' "
          "AND NOT EXISTS (SELECT 1 FROM waiting_capture w WHERE w.slice_id = sc.slice_id) "
          "ORDER BY sc.slice_id LIMIT ?3";
    SqliteStatement statement;
    if (QString error = prepared(m_db, candidates, statement); !error.isEmpty())
        return error;
    {
        // Said, not silently passed over: on a busy machine the newest captures can
        // wait minutes for their text.
        SqliteStatement waiting;
        if (QString error = prepared(m_db, "SELECT count(*) FROM waiting_capture WHERE slice_id < ?1", waiting);
            !error.isEmpty())
            return error;
        SqliteQuery count(m_db, waiting.get());
        count.bind(1, endId);
        if (!count.next())
            return count.error();
        summary.waitingForText = int(count.int64(0));
    }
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
                const QString file = m_locations.resolvedFile(stored);
                hour << Member {members.int64(0), stored, file.isEmpty() ? QUrl() : QUrl::fromLocalFile(file), 0,
                    int(members.int64(2))};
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
    // Each monitor's captures make segments of their own, so that a monitor's hour plays
    // as one movie and is read straight on; the primary's first.
    QMap<int, QList<Member>> byMonitor;
    for (const Member &member : captures)
        byMonitor[member.monitor] << member;
    for (const QList<Member> &ofMonitor : std::as_const(byMonitor)) {
        if (stopping())
            return {};
        if (QString error = archiveMonitorHour(ofMonitor); !error.isEmpty())
            return error;
    }
    return {};
}

QString ArchiveRun::archiveMonitorHour(const QList<Member> &captures)
{
    // Consecutive captures of one size make one segment.
    QList<Member> run;
    QSize runSize;
    for (const Member &member : captures) {
        if (stopping())
            return {};
        if (member.source.isEmpty()) {
            summary.problems << QStringLiteral("%1 stays where it is: its location is not a file of this store")
                                    .arg(member.storedUri);
            ++summary.keptAsJpeg;
            continue;
        }
        const auto size = m_decoder.size(member.source);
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
    const QString name = segmentName(members.first().id, members.first().monitor);
    return writeSegment(name, std::move(members), size, Release {});
}

QString ArchiveRun::rewriteSegment(const QString &oldName)
{
    QList<Member> members;
    {
        SqliteStatement statement;
        if (QString error = prepared(m_db,
                "SELECT slice_id, uri FROM screenshot WHERE uri LIKE 'archive/%' AND uri >= ?1 AND uri < ?2",
                statement);
            !error.isEmpty())
            return error;
        SqliteQuery named(m_db, statement.get());
        named.bind(1, CaptureLocations::framesLow(oldName)).bind(2, CaptureLocations::framesHigh(oldName));
        while (named.next()) {
            const QString stored = named.text(1);
            members << Member {named.int64(0), stored, m_locations.resolved(stored), 0};
        }
        if (!named.ok())
            return named.error();
    }
    const QString oldPath = m_locations.archiveDirectory() + QLatin1Char('/') + oldName;
    if (members.isEmpty()) {
        // No capture names it: it goes whole.
        if (QString error = writeTransaction([&] {
                if (QString error = execute(m_db, "DELETE FROM segment_rewrite WHERE name = ?1", {oldName});
                    !error.isEmpty())
                    return error;
                return execute(m_db, "INSERT OR IGNORE INTO removed_file (path) VALUES (?1)", {oldPath});
            });
            !error.isEmpty())
            return error;
        const auto removed = removeFiles({oldPath});
        return removed ? QString() : removed.error();
    }
    // In the order of the old frames, so that the old segment is decoded straight on.
    const auto frameOf = [](const Member &member) {
        const auto frame = CaptureLocations::segmentFrameOf(member.source);
        return frame ? frame->index : -1;
    };
    std::sort(
        members.begin(), members.end(), [&](const Member &a, const Member &b) { return frameOf(a) < frameOf(b); });
    const auto first = m_decoder.decode(members.first().source);
    if (!first)
        return first.error();
    const QSet<QString> names = [&] {
        const QStringList files = QDir(m_locations.archiveDirectory()).entryList(QDir::Files | QDir::Hidden);
        return QSet<QString>(files.cbegin(), files.cend());
    }();
    // Its monitor as the old name says it: a segment of before each monitor had its own
    // stays the primary's.
    const auto oldParts = parseSegmentName(oldName);
    const QString name
        = segmentName(members.first().id, oldParts ? oldParts->monitor : 1, [&](const QString &candidate) {
              return candidate == oldName || names.contains(candidate)
                  || names.contains(QLatin1Char('.') + candidate + partialSuffix);
          });
    return writeSegment(name, std::move(members), QSize(first->width, first->height), Release {oldName});
}

QString ArchiveRun::writeSegment(const QString &name, QList<Member> members, QSize size, const Release &release)
{
    const bool rewriting = !release.oldSegment.isEmpty();
    const QString segmentPath = m_locations.archiveDirectory() + QLatin1Char('/') + name;
    const QString partialPath = m_locations.archiveDirectory() + QStringLiteral("/.") + name + partialSuffix;

    // Encode. A capture that cannot be read or is not 4:2:0 stays a JPEG; a segment
    // encoded again takes every frame still named or none.
    QList<Member> written;
    {
        auto writer = SegmentWriter::create(partialPath, size, m_options.encoding, release.oldSegment);
        if (!writer)
            return writer.error();
        for (Member &member : members) {
            if (stopping())
                return {};
            const auto planes = m_decoder.decode(member.source);
            const bool usable = planes && planes->hasChroma && planes->chromaShiftX == 1 && planes->chromaShiftY == 1;
            if (!usable && rewriting) {
                return QStringLiteral("frame %1 of %2 cannot be encoded again: %3")
                    .arg(member.storedUri, release.oldSegment,
                        planes ? QStringLiteral("its colours are not 4:2:0") : planes.error());
            }
            if (!planes) {
                keep(member, planes.error());
                continue;
            }
            if (!usable) {
                keep(member, QStringLiteral("its colours are not 4:2:0"));
                continue;
            }
            const auto added = writer.value()->add(planes.value(), member.id);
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
    if (QString error = writeTransaction(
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
    // Listed and named by no capture: it can go at once.
    const auto dropSegment = [&] { removeFiles({segmentPath}); };

    // Check every frame against the picture it was made from.
    QList<Member> checked;
    bool failedChecks = false;
    {
        auto reader = SegmentReader::open(segmentPath);
        if (!reader) {
            dropSegment();
            return reader.error();
        }
        for (const Member &member : std::as_const(written)) {
            const auto frame = reader.value()->frame(member.frame);
            const auto planes = m_decoder.decode(member.source);
            QString failure;
            if (!frame || !planes) {
                failure = !frame ? frame.error() : planes.error();
            } else if (const double psnr = lumaPsnr(planes.value(), frame.value()); psnr < m_options.minimumPsnr) {
                failure = QStringLiteral("its frame differs too much (PSNR %1 dB)").arg(psnr, 0, 'f', 1);
            }
            if (failure.isEmpty()) {
                checked << member;
                continue;
            }
            if (rewriting) {
                dropSegment();
                return QStringLiteral("%1 cannot replace %2: %3 %4")
                    .arg(name, release.oldSegment, member.storedUri, failure);
            }
            keep(member, failure);
            failedChecks = true;
        }
        if (reader.value()->frame(written.size())) {
            dropSegment();
            return QStringLiteral("the segment %1 holds more frames than were written").arg(segmentPath);
        }
    }
    step(ArchiveStep::Renamed);
    if (checked.isEmpty()) {
        dropSegment();
        return {};
    }

    const qint64 bytesBefore = [&] {
        if (rewriting)
            return fileBytes(m_locations.archiveDirectory() + QLatin1Char('/') + release.oldSegment);
        QSet<QPair<quint64, quint64>> inodes;
        qint64 bytes = 0;
        for (const Member &member : std::as_const(checked)) {
            struct stat info
            {
            };
            // Hard links of an unchanged screen take their bytes once.
            if (::stat(QFile::encodeName(member.file()).constData(), &info) == 0) {
                const QPair<quint64, quint64> inode {quint64(info.st_dev), quint64(info.st_ino)};
                if (!inodes.contains(inode)) {
                    inodes.insert(inode);
                    bytes += qint64(info.st_blocks) * 512;
                }
            }
        }
        return bytes;
    }();
    QList<qint64> moved;
    QStringList released;
    if (QString error = moveRows(name, segmentPath, checked, failedChecks, release, moved, released); !error.isEmpty())
        return error;
    if (moved.isEmpty()) {
        dropSegment(); // every capture of it went meanwhile; listed again by moveRows()
        return {};
    }
    if (m_options.moved)
        m_options.moved(moved);

    // The rows name the frames now; what they leave is listed in removed_file.
    const auto removedFirst = removeFiles(released.mid(0, 1));
    if (removedFirst && !released.isEmpty())
        step(ArchiveStep::JpegsRemoving);
    const auto removedRest = removeFiles(released.mid(1));
    if (!removedFirst || !removedRest)
        summary.problems << QStringLiteral("some files stay until the store next opens: %1")
                                .arg(!removedFirst ? removedFirst.error() : removedRest.error());
    if (rewriting) {
        summary.rewritten += 1;
        return {};
    }
    summary.archived += int(moved.size());
    summary.segments += 1;
    summary.bytesBefore += bytesBefore;
    summary.bytesAfter += fileBytes(segmentPath);
    return {};
}

QString ArchiveRun::moveRows(const QString &name, const QString &segmentPath, const QList<Member> &checked,
    bool leavesOrphans, const Release &release, QList<qint64> &moved, QStringList &released)
{
    const QString error = writeTransaction([&]() -> QString {
        // Tried again whole when a save made it give way.
        bool orphans = leavesOrphans;
        moved.clear();
        released.clear();
        // Whoever listed the segment for removal may have removed it since (a store
        // opened by another process while this one ran): then nothing moves.
        qint64 forgotten = 0;
        if (QString error = execute(m_db, "DELETE FROM removed_file WHERE path = ?1", {segmentPath}, &forgotten);
            !error.isEmpty())
            return error;
        if (forgotten != 1 || !QFileInfo::exists(segmentPath))
            return QStringLiteral("the segment %1 was removed before its captures moved into it").arg(segmentPath);
        SqliteStatement statement;
        if (QString error
            = prepared(m_db, "UPDATE screenshot SET uri = ?1 WHERE slice_id = ?2 AND uri = ?3", statement);
            !error.isEmpty())
            return error;
        for (const Member &member : checked) {
            SqliteQuery update(m_db, statement.get());
            update.bind(1, CaptureLocations::storedFrame(name, member.frame))
                .bind(2, member.id)
                .bind(3, member.storedUri);
            if (!update.run())
                return update.error();
            if (sqlite3_changes64(m_db) == 0) {
                orphans = true; // deleted (or moved) since it was read: its frame goes
                continue;
            }
            moved << member.id;
            if (!release.oldSegment.isEmpty())
                continue;
            if (QString error = execute(m_db, "INSERT OR IGNORE INTO removed_file (path) VALUES (?1)", {member.file()});
                !error.isEmpty())
                return error;
            released << member.file();
        }
        if (moved.isEmpty()) {
            // Nothing names the new segment: it stays listed, and goes.
            return execute(m_db, "INSERT OR IGNORE INTO removed_file (path) VALUES (?1)", {segmentPath});
        }
        if (orphans) {
            if (QString error = execute(m_db, "INSERT OR IGNORE INTO segment_rewrite (name) VALUES (?1)", {name});
                !error.isEmpty())
                return error;
        }
        if (!release.oldSegment.isEmpty()) {
            const auto named = segmentStillNamed(m_db, release.oldSegment);
            if (!named)
                return named.error();
            if (!named.value()) {
                const QString oldPath = m_locations.archiveDirectory() + QLatin1Char('/') + release.oldSegment;
                if (QString error = execute(m_db, "DELETE FROM segment_rewrite WHERE name = ?1", {release.oldSegment});
                    !error.isEmpty())
                    return error;
                if (QString error = execute(m_db, "INSERT OR IGNORE INTO removed_file (path) VALUES (?1)", {oldPath});
                    !error.isEmpty())
                    return error;
                released << oldPath;
            }
        }
        step(ArchiveStep::RowsMoving);
        return {};
    });
    return error;
}

QString ArchiveRun::rewrite()
{
    QStringList names;
    {
        SqliteStatement statement;
        if (QString error = prepared(m_db, "SELECT name FROM segment_rewrite ORDER BY name", statement);
            !error.isEmpty())
            return error;
        SqliteQuery listed(m_db, statement.get());
        while (listed.next())
            names << listed.text(0);
        if (!listed.ok())
            return listed.error();
    }
    for (const QString &name : std::as_const(names)) {
        if (stopping())
            break;
        if (QString error = rewriteSegment(name); !error.isEmpty())
            summary.problems << QStringLiteral("the segment %1 stays as it is: %2").arg(name, error);
    }
    return {};
}

} // namespace

qint64 localHourEnd(qint64 second)
{
    const QTime time = QDateTime::fromSecsSinceEpoch(second).time();
    return second - (time.minute() * 60 + time.second()) + 3600;
}

ArchiveLock::ArchiveLock(const CaptureLocations &locations)
    : m_path(QFileInfo(locations.archiveDirectory()).absolutePath() + QStringLiteral("/archive.lock"))
    , m_lock(std::make_unique<QLockFile>(m_path))
{
    // Held for as long as a run lasts: only a dead holder's lock is stale.
    m_lock->setStaleLockTime(0);
}

bool ArchiveLock::tryLock()
{
    if (!m_lock->tryLock(0))
        return false;
    // QLockFile makes its file with the umask's rights.
    keepPrivate(m_path);
    return true;
}

QString ArchiveLock::error() const
{
    switch (m_lock->error()) {
    case QLockFile::LockFailedError:
        return QStringLiteral("another Glintmere process is archiving or backing up the record (%1)").arg(m_path);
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

Expected<ArchiveSummary> rewriteSegments(sqlite3 *db, const CaptureLocations &locations, const ArchiveOptions &options)
{
    ArchiveLock lock(locations);
    if (!lock.tryLock())
        return Expected<ArchiveSummary>::failure(lock.error());
    ArchiveRun run(db, locations, options);
    const QString error = run.rewrite();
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

void keepSegmentsPrivate(const CaptureLocations &locations)
{
    // Segments an older version wrote with the umask's rights.
    const QDir archive(locations.archiveDirectory());
    for (const QString &segment : archive.entryList(QDir::Files | QDir::Hidden)) {
        if (const QString problem = keepPrivate(archive.filePath(segment)); !problem.isEmpty())
            qCWarning(lcStore) << "archive:" << problem;
    }
}

} // namespace glintmere
