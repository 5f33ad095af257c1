#include "app/StoreRebuild.h"

#include "core/PrivateFiles.h"
#include "store/Database.h"
#include "store/StoreSalvage.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace glintmere {

namespace {

constexpr qsizetype capturesPerTransaction = 500;

// SQLite keeps a store's log and index beside it, named after it.
const QStringList storeFileSuffixes = {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")};

// Capture files by their second: "<second>_1.jpg".
QMap<qint64, QString> captureFiles(const QString &directory)
{
    static const QRegularExpression name(QStringLiteral("^(-?[0-9]{1,19})_1\\.jpg$"));
    QMap<qint64, QString> files;
    QDirIterator it(directory, {QStringLiteral("*_1.jpg")}, QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        const QRegularExpressionMatch match = name.match(it.fileName());
        bool ok = false;
        const qint64 second = match.hasMatch() ? match.captured(1).toLongLong(&ok) : 0;
        if (ok && Database::isStorableSecond(second))
            files.insert(second, QFileInfo(path).absoluteFilePath());
    }
    return files;
}

// A capture known only by its file: no text yet. The recognition queue reads it later.
CaptureRecord waitingCapture(const QString &file, qint64 second)
{
    return CaptureRecord {QUrl::fromLocalFile(file), second, {}, {}, true};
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
    const QMap<qint64, QString> files = captureFiles(capturesDir);
    progress(QStringLiteral("Found %1 capture files").arg(files.size()));

    StoreSalvage salvage;
    if (QFileInfo::exists(storePath)) {
        progress(QStringLiteral("Reading what the old store still holds"));
        salvage = salvageStore(storePath, files.keys());
        report.damage = salvage.problems;
        for (const QString &problem : std::as_const(salvage.problems))
            progress(QStringLiteral("  skipped: %1").arg(problem));
    }

    // Carried over first, so that no text is recognised again needlessly; then every
    // capture file that no kept capture shows.
    QList<CaptureRecord> records;
    QSet<qint64> claimedSeconds;
    for (const SalvagedCapture &kept : std::as_const(salvage.captures)) {
        CaptureRecord record {kept.url, kept.second, QStringList(kept.tags.values())};
        const QString file = files.value(kept.second);
        if (record.url.isEmpty() && !file.isEmpty() && !claimedSeconds.contains(kept.second))
            record.url = QUrl::fromLocalFile(file);
        if (!file.isEmpty() && record.url.fileName() == QFileInfo(file).fileName())
            claimedSeconds.insert(kept.second);
        // A row with neither an image nor text holds nothing worth keeping.
        if (record.url.isEmpty() && record.tags.isEmpty())
            continue;
        // Its lines may be lost with a damaged page, or it was still waiting: read it again.
        record.waitingForText = record.tags.isEmpty();
        records << record;
        ++report.salvaged;
        report.salvagedTags += record.tags.size();
    }
    progress(QStringLiteral("Carried over %1 captures with %2 recognised lines")
                 .arg(report.salvaged)
                 .arg(report.salvagedTags));
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (claimedSeconds.contains(it.key()))
            continue;
        records << waitingCapture(it.value(), it.key());
        ++report.fromFiles;
    }
    std::stable_sort(records.begin(), records.end(),
        [](const CaptureRecord &a, const CaptureRecord &b) { return a.second < b.second; });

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
    progress(QStringLiteral(
        "Rebuilt the store: %1 captures, %2 of them from the old store, %3 from capture files waiting for recognition")
                 .arg(report.stored)
                 .arg(report.salvaged)
                 .arg(report.fromFiles));
    return report;
}

} // namespace glintmere
