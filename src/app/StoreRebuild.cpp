#include "app/StoreRebuild.h"

#include "core/PrivateFiles.h"
#include "store/ArchivedFrames.h"
#include "store/CaptureLocations.h"
#include "store/Database.h"
#include "store/SegmentNames.h"
#include "store/StoreSalvage.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPair>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace glintmere {

namespace {

constexpr qsizetype capturesPerTransaction = 500;

// SQLite keeps a store's log and index beside it, named after it.
const QStringList storeFileSuffixes = {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")};

// A capture file's second and the monitor it shows (1 the primary).
using CaptureFileKey = QPair<qint64, int>;

// What a capture file's name says: "<second>_<monitor>.jpg".
std::optional<CaptureFileKey> captureFileKey(const QString &fileName)
{
    static const QRegularExpression name(QStringLiteral("^(-?[0-9]{1,19})_([1-9][0-9]{0,2})\\.jpg$"));
    const QRegularExpressionMatch match = name.match(fileName);
    bool ok = false;
    const qint64 second = match.hasMatch() ? match.captured(1).toLongLong(&ok) : 0;
    if (!ok || !Database::isStorableSecond(second))
        return std::nullopt;
    return CaptureFileKey(second, match.captured(2).toInt());
}

// Capture files by their second and monitor, every monitor's.
QMap<CaptureFileKey, QString> captureFiles(const QString &directory)
{
    QMap<CaptureFileKey, QString> files;
    QDirIterator it(directory, {QStringLiteral("*_*.jpg")}, QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        if (const auto key = captureFileKey(it.fileName()))
            files.insert(*key, QFileInfo(path).absoluteFilePath());
    }
    return files;
}

// The seconds that have capture files, each once.
QList<qint64> secondsOfFiles(const QMap<CaptureFileKey, QString> &files)
{
    QList<qint64> seconds;
    for (auto it = files.keyBegin(); it != files.keyEnd(); ++it) {
        if (seconds.isEmpty() || seconds.last() != it->first)
            seconds << it->first;
    }
    return seconds;
}

// A capture known only by its file or frame: no text yet. The recognition queue reads
// it later.
CaptureRecord waitingCapture(const QUrl &location, qint64 second, int monitor = 1)
{
    CaptureRecord record {location, second, {}, {}, true};
    record.monitor = monitor;
    return record;
}

// The segment and frame a salvaged row's location names, if it names one.
std::optional<QPair<QString, int>> frameOfStoredUrl(const CaptureLocations &locations, const QUrl &url)
{
    const QString stored = url.toString(QUrl::FullyEncoded);
    const auto name = CaptureLocations::segmentNameOf(stored);
    const auto frame = name ? CaptureLocations::segmentFrameOf(locations.resolved(stored)) : std::nullopt;
    if (!frame)
        return std::nullopt;
    return QPair<QString, int>(*name, frame->index);
}

// The monitor whose captures a segment holds, as its name says (the primary's for a
// name that says none).
int monitorOfSegment(const QString &name)
{
    const auto parts = parseSegmentName(name);
    return parts ? parts->monitor : 1;
}

QUrl frameUrl(const CaptureLocations &locations, const ArchivedFrame &frame)
{
    return locations.resolved(CaptureLocations::storedFrame(frame.segment, frame.index));
}

void removeStoreFiles(const QString &path)
{
    for (const QString &suffix : storeFileSuffixes)
        QFile::remove(path + suffix);
}

// Renames a store with its log and index; false, with nothing moved, when the store
// file itself cannot be moved.
bool moveStoreFiles(const QString &from, const QString &to, QString &error)
{
    for (const QString &suffix : storeFileSuffixes) {
        if (!QFileInfo::exists(from + suffix))
            continue;
        if (::rename(QFile::encodeName(from + suffix).constData(), QFile::encodeName(to + suffix).constData()) != 0) {
            error = QStringLiteral("cannot move %1 to %2: %3")
                        .arg(from + suffix, to + suffix, QString::fromLocal8Bit(std::strerror(errno)));
            if (suffix.isEmpty())
                return false;
            continue;
        }
        // The kept store of an older install may still be readable by all.
        if (const QString problem = keepPrivate(to + suffix); !problem.isEmpty())
            error = problem;
    }
    return true;
}

} // namespace

Expected<RebuildReport> rebuildStore(
    const QString &storePath, const QString &capturesDir, const RebuildProgress &progress)
{
    RebuildReport report;
    progress(QStringLiteral("Listing the capture files in %1").arg(capturesDir));
    const QMap<CaptureFileKey, QString> files = captureFiles(capturesDir);
    progress(QStringLiteral("Found %1 capture files").arg(files.size()));

    StoreSalvage salvage;
    if (QFileInfo::exists(storePath)) {
        progress(QStringLiteral("Reading what the old store still holds"));
        salvage = salvageStore(storePath, secondsOfFiles(files));
        report.damage = salvage.problems;
        for (const QString &problem : std::as_const(salvage.problems))
            progress(QStringLiteral("  skipped: %1").arg(problem));
    }

    // Rows that name frames of segments: those frames are theirs, and their seconds
    // anchor the guessed times of segments that do not name their captures.
    const CaptureLocations locations(storePath);
    QSet<QPair<QString, int>> claimedFrames;
    QHash<QString, QMap<int, qint64>> knownFrameSeconds;
    for (const SalvagedCapture &kept : std::as_const(salvage.captures)) {
        if (const auto frame = frameOfStoredUrl(locations, kept.url)) {
            claimedFrames.insert(*frame);
            knownFrameSeconds[frame->first].insert(frame->second, kept.second);
        }
    }
    ArchiveListing archive;
    if (QFileInfo(locations.archiveDirectory()).isDir()) {
        progress(QStringLiteral("Reading the archive's segments in %1").arg(locations.archiveDirectory()));
        archive = listArchivedFrames(locations.archiveDirectory(), knownFrameSeconds);
        for (const QString &problem : std::as_const(archive.problems)) {
            progress(QStringLiteral("  skipped: %1").arg(problem));
            report.damage << problem;
        }
        progress(QStringLiteral("Found %1 archived frames").arg(archive.frames.size()));
    }

    // What the old store had begun to delete (or to replace) is not brought back.
    const QSet<QString> listedForRemoval = [&] {
        QSet<QString> paths;
        for (const QString &path : std::as_const(salvage.removedFiles))
            paths.insert(QDir::cleanPath(path));
        return paths;
    }();
    // Frames of deleted captures wait in segments listed for a rewrite. Only a store
    // whose rows all came back tells them from captures whose rows were lost.
    const QSet<QString> listedForRewrite = salvage.complete
        ? QSet<QString>(salvage.segmentsToRewrite.cbegin(), salvage.segmentsToRewrite.cend())
        : QSet<QString>();
    const auto segmentPath
        = [&](const QString &name) { return locations.archiveDirectory() + QLatin1Char('/') + name; };
    const auto segmentDropped = [&](const QString &name) {
        if (listedForRemoval.contains(segmentPath(name)))
            return true;
        // Encoded again into another that is in use: its frames are there.
        const QString replacement = archive.replacedBy.value(name);
        return !replacement.isEmpty() && !listedForRemoval.contains(segmentPath(replacement));
    };
    QHash<qint64, const ArchivedFrame *> frameOfCapture;
    for (const ArchivedFrame &frame : std::as_const(archive.frames)) {
        if (frame.captureId && !segmentDropped(frame.segment))
            frameOfCapture.insert(*frame.captureId, &frame);
    }

    // Carried over first, so that no text is recognised again needlessly; then every
    // capture file and every archived frame that no kept capture shows.
    QList<CaptureRecord> records;
    QSet<CaptureFileKey> claimedFiles;
    QSet<qint64> salvagedIds;
    for (const SalvagedCapture &kept : std::as_const(salvage.captures)) {
        CaptureRecord record {kept.url, kept.second, QStringList(kept.tags.values())};
        record.window = kept.window;
        // A JPEG's name says its monitor (and the file is then its own alone); else its
        // row says it, or the name of the segment whose frame the row names (or that
        // names the row's capture); a row that lost both is taken as the primary's.
        const auto named = captureFileKey(kept.url.fileName());
        const ArchivedFrame *frame = frameOfCapture.value(kept.id);
        if (named && named->first == kept.second)
            record.monitor = named->second;
        else if (kept.monitor)
            record.monitor = *kept.monitor;
        else if (const auto frameOfRow = frameOfStoredUrl(locations, kept.url))
            record.monitor = monitorOfSegment(frameOfRow->first);
        else if (kept.url.isEmpty() && frame)
            record.monitor = frame->monitor;
        const CaptureFileKey fileKey(kept.second, record.monitor);
        // Each line's place on the image where it is kept (an empty box where it is not).
        if (!kept.boxes.isEmpty()) {
            for (auto it = kept.tags.cbegin(); it != kept.tags.cend(); ++it)
                record.boxes << kept.boxes.value(it.key());
        }
        // Its image row is lost: the frame the segment names it by, else its file.
        if (record.url.isEmpty() && frame && !claimedFrames.contains({frame->segment, frame->index})) {
            record.url = frameUrl(locations, *frame);
            claimedFrames.insert({frame->segment, frame->index});
        }
        const QString file = files.value(fileKey);
        if (record.url.isEmpty() && !file.isEmpty() && !claimedFiles.contains(fileKey))
            record.url = QUrl::fromLocalFile(file);
        if (!file.isEmpty() && record.url.fileName() == QFileInfo(file).fileName())
            claimedFiles.insert(fileKey);
        // A row with neither an image nor text holds nothing worth keeping.
        if (record.url.isEmpty() && record.tags.isEmpty())
            continue;
        // Its lines may be lost with a damaged page, or it was still waiting: read it again.
        record.waitingForText = record.tags.isEmpty();
        records << record;
        salvagedIds.insert(kept.id);
        ++report.salvaged;
        report.salvagedTags += record.tags.size();
    }
    progress(QStringLiteral("Carried over %1 captures with %2 recognised lines")
                 .arg(report.salvaged)
                 .arg(report.salvagedTags));
    QStringList filesToRemove;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (claimedFiles.contains(it.key()))
            continue;
        if (listedForRemoval.contains(QDir::cleanPath(it.value()))) {
            filesToRemove << it.value(); // a deleted capture's, or an archived one's
            continue;
        }
        records << waitingCapture(QUrl::fromLocalFile(it.value()), it.key().first, it.key().second);
        claimedFiles.insert(it.key());
        ++report.fromFiles;
    }
    // A frame whose capture is back already (from its row, as the JPEG it was made
    // from, or as a frame of another segment), or a frame of a deleted capture, is left out; its segment is then listed
    // to be encoded again without it.
    QSet<QString> segmentsToRewrite;
    QSet<QString> segmentsToRemove;
    QSet<qint64> framesBack; // by the capture the segment names: one frame each
    for (const ArchivedFrame &frame : std::as_const(archive.frames)) {
        if (segmentDropped(frame.segment)) {
            if (listedForRemoval.contains(segmentPath(frame.segment)))
                segmentsToRemove.insert(segmentPath(frame.segment));
            continue;
        }
        if (claimedFrames.contains({frame.segment, frame.index}))
            continue;
        const bool deleted = listedForRewrite.contains(frame.segment);
        const bool backAlready = frame.captureId
            && (salvagedIds.contains(*frame.captureId) || claimedFiles.contains({frame.second, frame.monitor})
                || framesBack.contains(*frame.captureId));
        if (deleted || backAlready) {
            segmentsToRewrite.insert(frame.segment);
            continue;
        }
        if (frame.captureId)
            framesBack.insert(*frame.captureId);
        records << waitingCapture(frameUrl(locations, frame), frame.second, frame.monitor);
        ++report.fromArchive;
    }
    filesToRemove += QStringList(segmentsToRemove.cbegin(), segmentsToRemove.cend());
    std::stable_sort(records.begin(), records.end(), [](const CaptureRecord &a, const CaptureRecord &b) {
        return a.second != b.second ? a.second < b.second : a.monitor < b.monitor;
    });

    // Written beside the old store, and only put in its place once complete.
    const QString building = QFileInfo(storePath).absolutePath() + QStringLiteral("/Glintmere.rebuilding.sqlite");
    removeStoreFiles(building);
    {
        auto opened = Database::open(building);
        if (!opened)
            return Expected<RebuildReport>::failure(
                QStringLiteral("cannot create %1: %2").arg(building, opened.error()));
        Database &database = *opened.value();
        for (qsizetype start = 0; start < records.size(); start += capturesPerTransaction) {
            const auto written = database.writeCaptures(records.mid(start, capturesPerTransaction));
            if (!written) {
                opened.value().reset();
                removeStoreFiles(building);
                return Expected<RebuildReport>::failure(
                    QStringLiteral("cannot write %1: %2").arg(building, written.error()));
            }
            for (const auto &row : std::as_const(written->rows))
                report.stored += row ? 1 : 0;
            progress(QStringLiteral("Writing captures: %1 of %2")
                         .arg(qMin(start + capturesPerTransaction, records.size()))
                         .arg(records.size()));
        }
        const auto listed = database.listUnfinishedDeletions(
            QStringList(segmentsToRewrite.cbegin(), segmentsToRewrite.cend()), filesToRemove);
        if (!listed) {
            opened.value().reset();
            removeStoreFiles(building);
            return Expected<RebuildReport>::failure(
                QStringLiteral("cannot write %1: %2").arg(building, listed.error()));
        }
        database.waitForUpkeep();
    }

    if (QFileInfo::exists(storePath)) {
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        report.keptAs
            = QFileInfo(storePath).absolutePath() + QStringLiteral("/Glintmere.before-rebuild-%1.sqlite").arg(stamp);
        QString error;
        if (!moveStoreFiles(storePath, report.keptAs, error)) {
            removeStoreFiles(building);
            return Expected<RebuildReport>::failure(error);
        }
        progress(QStringLiteral("The old store is kept as %1").arg(report.keptAs));
    }
    QString error;
    if (!moveStoreFiles(building, storePath, error)) {
        // Put back as it was: the old store stays the store.
        QString ignored;
        if (!report.keptAs.isEmpty())
            moveStoreFiles(report.keptAs, storePath, ignored);
        return Expected<RebuildReport>::failure(error);
    }
    progress(QStringLiteral("Rebuilt the store: %1 captures, %2 of them from the old store, %3 from capture files "
                            "and %4 from archived frames waiting for recognition")
                 .arg(report.stored)
                 .arg(report.salvaged)
                 .arg(report.fromFiles)
                 .arg(report.fromArchive));
    return report;
}

} // namespace glintmere
