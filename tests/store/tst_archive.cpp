#include "StoreFixture.h"
#include "store/BackgroundArchive.h"
#include "store/CaptureArchive.h"
#include "store/CaptureDecoder.h"
#include "store/CaptureIds.h"
#include "store/CaptureLocations.h"
#include "store/CapturePicture.h"
#include "store/Database.h"
#include "store/SegmentNames.h"
#include "store/SegmentReader.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QProcess>
#include <QTest>

#include <atomic>
#include <cmath>

using namespace glintmere;

namespace {

// Captures of the tests: 2026-03-02 from 09:50 local time, every 5 minutes.
const qint64 firstSecond = StoreFixture::localSecond(2026, 3, 2, 9, 50, 0);
constexpr int captureCount = 8;
constexpr qint64 spacing = 300;

// A screen of small text on a light background, different for each capture: a dark
// block stands at a place of its own, so that no two captures look alike.
QImage screenOf(int n, QSize size = {320, 240})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(246, 245, 240));
    QPainter painter(&image);
    painter.fillRect(0, 0, size.width(), 24, QColor(40, 60, 120));
    painter.fillRect(8 + (n * 41) % (size.width() - 72), size.height() - 72, 64, 64, QColor(30, 30, 30));
    painter.setPen(Qt::black);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    painter.setFont(font);
    for (int line = 0; line < 12; ++line)
        painter.drawText(8, 44 + line * 16, QStringLiteral("capture %1 line %2: the quick brown fox").arg(n).arg(line));
    return image;
}

double lumaPsnr(const CapturePlanes &a, const CapturePlanes &b)
{
    double squares = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const int d = int(a.luma[size_t(y) * a.lumaStride + x]) - int(b.luma[size_t(y) * b.lumaStride + x]);
            squares += d * d;
        }
    }
    const double mse = squares / (double(a.width) * a.height);
    return mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
}

double lumaPsnr(const CapturePlanes &a, const AVFrame *frame)
{
    double squares = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const int d = int(a.luma[size_t(y) * a.lumaStride + x]) - int(frame->data[0][y * frame->linesize[0] + x]);
            squares += d * d;
        }
    }
    const double mse = squares / (double(a.width) * a.height);
    return mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
}

QStringList filesIn(const QString &directory)
{
    return QDir(directory).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

QStringList segmentsToRewrite(Database &db)
{
    QStringList names;
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(db.nativeHandle(), "SELECT name FROM segment_rewrite ORDER BY name", -1, &raw, nullptr)
        != SQLITE_OK)
        return {QStringLiteral("(unreadable)")};
    SqliteStatement statement(raw);
    while (sqlite3_step(raw) == SQLITE_ROW)
        names << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(raw, 0)));
    return names;
}

} // namespace

class TestArchive : public QObject
{
    Q_OBJECT

    std::unique_ptr<StoreFixture> m_fixture;
    // The pixels of every capture as its JPEG held them, by id.
    QHash<qint64, CapturePlanes> m_originals;
    QList<qint64> m_ids;

    QString capturesDir() const { return m_fixture->dir() + QStringLiteral("/captures"); }
    QString archiveDir() const { return m_fixture->dir() + QStringLiteral("/archive"); }

    // A store of captureCount captures across two local hours; the last one is a
    // different size (its own segment).
    void makeStore()
    {
        m_fixture = std::make_unique<StoreFixture>();
        m_originals.clear();
        m_ids.clear();
        QVERIFY(QDir().mkpath(capturesDir()));
        auto db = m_fixture->open();
        QVERIFY(db);
        QList<CaptureRecord> records;
        for (int i = 0; i < captureCount; ++i) {
            const qint64 second = firstSecond + i * spacing;
            const QString file = capturesDir() + QStringLiteral("/%1_1.jpg").arg(second);
            QVERIFY(screenOf(i, i == captureCount - 1 ? QSize(200, 160) : QSize(320, 240)).save(file, "JPG", 85));
            records << CaptureRecord {QUrl::fromLocalFile(file), second, {QStringLiteral("capture %1 text").arg(i)}};
        }
        const auto written = db->writeCaptures(records);
        QVERIFY2(written, qPrintable(written ? QString() : written.error()));
        CaptureDecoder decoder;
        for (const auto &row : written->rows) {
            QVERIFY(row);
            m_ids << row->id;
            const auto planes = decoder.decode(row->uri);
            QVERIFY(planes);
            m_originals.insert(row->id, planes.value());
        }
    }

    // Forgets a capture the test deleted.
    void forget(qint64 id)
    {
        m_ids.removeAll(id);
        m_originals.remove(id);
    }

    // Archives every capture but the last: segments of 09:00 (captures 0 and 1) and
    // 10:00 (2 to 6).
    void archiveAllButTheLast(Database &db)
    {
        ArchiveOptions options;
        options.beforeSecond = firstSecond + (captureCount - 1) * spacing;
        const auto archived = archiveCaptures(db.nativeHandle(), db.locations(), options);
        QVERIFY2(archived, qPrintable(archived ? QString() : archived.error()));
        QCOMPARE(archived->archived, captureCount - 1);
    }

    // No frame of any segment is the picture of `deleted` (they all differ from it by far
    // more than a frame from its own capture).
    QString noFrameShows(const CapturePlanes &deleted)
    {
        for (const QString &name : filesIn(archiveDir())) {
            auto reader = SegmentReader::open(archiveDir() + QLatin1Char('/') + name);
            if (!reader)
                return reader.error();
            for (int index = 0;; ++index) {
                const auto frame = reader.value()->next();
                if (!frame)
                    return frame.error();
                if (!frame.value())
                    break;
                if (frame.value()->width != deleted.width || frame.value()->height != deleted.height)
                    continue;
                if (const double psnr = lumaPsnr(deleted, frame.value()); psnr >= 18)
                    return QStringLiteral("frame %1 of %2 shows the deleted capture (%3 dB)")
                        .arg(index)
                        .arg(name)
                        .arg(psnr);
            }
        }
        return {};
    }

    // Every capture is read from exactly one place, its JPEG or its frame, close to
    // the original; no file is left that no capture needs.
    QString audit(Database &db)
    {
        CaptureDecoder decoder;
        QSet<QString> jpegsNamed;
        QSet<QString> segmentsNamed;
        for (const qint64 id : std::as_const(m_ids)) {
            const auto row = db.slice(id);
            if (!row || !row.value())
                return QStringLiteral("capture %1 is gone").arg(id);
            const QUrl uri = row.value()->uri;
            if (const auto frame = CaptureLocations::segmentFrameOf(uri)) {
                segmentsNamed.insert(QFileInfo(frame->file).fileName());
                const QString jpeg = QStringLiteral("%1_1.jpg").arg(captureids::secondOfId(id));
                if (QFile::exists(capturesDir() + QLatin1Char('/') + jpeg))
                    return QStringLiteral("capture %1 has both its frame and its JPEG").arg(id);
            } else {
                jpegsNamed.insert(uri.fileName());
            }
            const auto planes = decoder.decode(uri);
            if (!planes)
                return QStringLiteral("capture %1 cannot be read: %2").arg(id).arg(planes.error());
            const double psnr = lumaPsnr(planes.value(), m_originals.value(id));
            if (psnr < 25)
                return QStringLiteral("capture %1 reads back at %2 dB").arg(id).arg(psnr);
        }
        const QStringList jpegs = filesIn(capturesDir());
        if (QSet<QString>(jpegs.cbegin(), jpegs.cend()) != jpegsNamed)
            return QStringLiteral("JPEG files %1, named %2")
                .arg(jpegs.join(u' '), QStringList(jpegsNamed.values()).join(u' '));
        const QStringList segments = filesIn(archiveDir());
        if (QSet<QString>(segments.cbegin(), segments.cend()) != segmentsNamed)
            return QStringLiteral("segment files %1, named %2")
                .arg(segments.join(u' '), QStringList(segmentsNamed.values()).join(u' '));
        return {};
    }

private slots:
    void storedFrameLocations_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("segment");
        QTest::newRow("frame") << "archive/2026-03-02T09_1.mp4#frame=12"
                               << "2026-03-02T09_1.mp4";
        QTest::newRow("first frame") << "archive/a.mp4#frame=0"
                                     << "a.mp4";
        QTest::newRow("a JPEG name") << "1772441400_1.jpg"
                                     << "";
        QTest::newRow("no frame") << "archive/a.mp4"
                                  << "";
        QTest::newRow("negative frame") << "archive/a.mp4#frame=-1"
                                        << "";
        QTest::newRow("not a number") << "archive/a.mp4#frame=x"
                                      << "";
        QTest::newRow("a folder below") << "archive/a/b.mp4#frame=1"
                                        << "";
        QTest::newRow("the folder above") << "archive/..#frame=1"
                                          << "";
        QTest::newRow("encoded slash") << "archive/..%2Fx.mp4#frame=1"
                                       << "";
        QTest::newRow("hidden partial") << "archive/.a.mp4.partial#frame=1"
                                        << "";
    }

    void storedFrameLocations()
    {
        QFETCH(QString, stored);
        QFETCH(QString, segment);
        const CaptureLocations locations(QStringLiteral("/data/Glintmere.sqlite"));
        const auto name = CaptureLocations::segmentNameOf(stored);
        QCOMPARE(name.value_or(QString()), segment);
        if (segment.isEmpty())
            return;
        const QUrl resolved = locations.resolved(stored);
        const auto frame = CaptureLocations::segmentFrameOf(resolved);
        QVERIFY(frame);
        QCOMPARE(frame->file, QStringLiteral("/data/archive/") + segment);
        QCOMPARE(locations.stored(resolved), stored);
        QVERIFY(locations.resolvedFile(stored).isEmpty()); // a segment is no one capture's file
    }

    void archivesHourByHourAndReadsBack()
    {
        makeStore();
        auto db = m_fixture->open();
        QVERIFY(db);
        // The newest capture is not old enough; the one before waits for its text.
        QVERIFY(db->markWaiting(m_ids.at(captureCount - 3)).value());
        ArchiveOptions options;
        options.beforeSecond = firstSecond + (captureCount - 1) * spacing;
        const auto summary = archiveCaptures(db->nativeHandle(), db->locations(), options);
        QVERIFY2(summary, qPrintable(summary ? QString() : summary.error()));
        QCOMPARE(summary->archived, captureCount - 2);
        QCOMPARE(summary->keptAsJpeg, 0);
        QCOMPARE(summary->waitingForText, 1);
        // 09:50 and 09:55; 10:00 to 10:20 without the waiting 10:15 capture.
        QCOMPARE(summary->segments, 2);
        QVERIFY(summary->bytesBefore > 0 && summary->bytesAfter > 0);

        for (int i = 0; i < captureCount; ++i) {
            const auto row = db->slice(m_ids.at(i)).value();
            const bool archived = i != captureCount - 3 && i != captureCount - 1;
            QCOMPARE(CaptureLocations::segmentFrameOf(row->uri).has_value(), archived);
        }
        QVERIFY(filesIn(archiveDir()).contains(QStringLiteral("2026-03-02T09_%1.mp4").arg(m_ids.first())));
        // As private as the captures' folder.
        QCOMPARE(QFileInfo(archiveDir()).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        for (const QString &name : filesIn(archiveDir()))
            QCOMPARE(QFileInfo(archiveDir() + QLatin1Char('/') + name).permissions()
                    & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                QFile::ReadOwner | QFile::WriteOwner);
        const QString problem = audit(*db);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // Searching finds an archived capture as before.
        const auto found = db->slicesPage(QStringLiteral("capture 1 text"), std::nullopt, 10);
        QVERIFY(found);
        QCOMPARE(found->size(), 1);
        QCOMPARE(found->first().id, m_ids.at(1));

        // A later run takes what has grown old enough, in a segment of its own size.
        QVERIFY(db->writeRecognizedLines(m_ids.at(captureCount - 3), {}).value());
        options.beforeSecond = firstSecond + captureCount * spacing;
        const auto more = archiveCaptures(db->nativeHandle(), db->locations(), options);
        QVERIFY(more);
        QCOMPARE(more->archived, 2);
        QCOMPARE(more->segments, 2);
        QCOMPARE(more->waitingForText, 0);
        const QString after = audit(*db);
        QVERIFY2(after.isEmpty(), qPrintable(after));
        QVERIFY(filesIn(capturesDir()).isEmpty());
    }

    // Two monitors captured each second: each monitor's hour becomes a segment of its
    // own holding only its captures, in order (the primary's named as segments always
    // were), and one encoded again without a deleted capture stays that monitor's.
    void eachMonitorHasSegmentsOfItsOwn()
    {
        m_fixture = std::make_unique<StoreFixture>();
        QVERIFY(QDir().mkpath(capturesDir()));
        auto db = m_fixture->open();
        QVERIFY(db);
        QList<CaptureRecord> records;
        for (int i = 0; i < 4; ++i) {
            for (const int monitor : {1, 2}) {
                const qint64 second = firstSecond + 5 * i;
                const QString file = capturesDir() + QStringLiteral("/%1_%2.jpg").arg(second).arg(monitor);
                QVERIFY(screenOf(10 * monitor + i).save(file, "JPG", 85));
                records << CaptureRecord {QUrl::fromLocalFile(file), second, {QStringLiteral("text %1").arg(i)}};
                records.last().monitor = monitor;
            }
        }
        const auto written = db->writeCaptures(records);
        QVERIFY(written);
        QMap<int, QList<qint64>> idsOfMonitor;
        CaptureDecoder decoder;
        for (const auto &row : written->rows) {
            QVERIFY(row);
            idsOfMonitor[row->monitor] << row->id;
            m_originals.insert(row->id, decoder.decode(row->uri).value());
        }

        ArchiveOptions options;
        options.beforeSecond = firstSecond + 60;
        const auto summary = archiveCaptures(db->nativeHandle(), db->locations(), options);
        QVERIFY2(summary, qPrintable(summary ? QString() : summary.error()));
        QCOMPARE(summary->archived, 8);
        QCOMPARE(summary->segments, 2);
        const QStringList segments = filesIn(archiveDir());
        QCOMPARE(
            segments, QStringList({segmentName(idsOfMonitor[1].first(), 1), segmentName(idsOfMonitor[2].first(), 2)}));
        QVERIFY(segments.first().endsWith(QStringLiteral("_%1.mp4").arg(idsOfMonitor[1].first())));
        const auto checkSegments = [&](int rewritten) -> QString {
            for (const int monitor : {1, 2}) {
                QString segment;
                for (qsizetype i = 0; i < idsOfMonitor[monitor].size(); ++i) {
                    const qint64 id = idsOfMonitor[monitor][i];
                    const auto row = db->slice(id).value();
                    const auto frame = CaptureLocations::segmentFrameOf(row->uri);
                    if (!frame)
                        return QStringLiteral("capture %1 is not archived").arg(id);
                    segment = QFileInfo(frame->file).fileName();
                    if (frame->index != i)
                        return QStringLiteral("capture %1 is frame %2 of %3").arg(id).arg(frame->index).arg(segment);
                    if (lumaPsnr(decoder.decode(row->uri).value(), m_originals.value(id)) < 25)
                        return QStringLiteral("capture %1 reads back as another picture").arg(id);
                }
                if (parseSegmentName(segment)->monitor != monitor)
                    return QStringLiteral("%1 holds monitor %2's captures").arg(segment).arg(monitor);
                if (monitor == rewritten && !segment.endsWith(QStringLiteral("_2.mp4")))
                    return QStringLiteral("%1 is not the one encoded again").arg(segment);
                auto reader = SegmentReader::open(archiveDir() + QLatin1Char('/') + segment);
                if (!reader || reader.value()->captureIds() != idsOfMonitor[monitor])
                    return QStringLiteral("%1 does not name monitor %2's captures").arg(segment).arg(monitor);
            }
            return {};
        };
        QString problem = checkSegments(0);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        const qint64 deleted = idsOfMonitor[2].takeAt(1);
        QVERIFY(db->removeCapture(deleted));
        options.encoding.preset = QStringLiteral("ultrafast");
        const auto rewritten = rewriteSegments(db->nativeHandle(), db->locations(), options);
        QVERIFY(rewritten);
        QCOMPARE(rewritten->rewritten, 1);
        problem = checkSegments(2);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(filesIn(archiveDir()).size(), 2);
        QVERIFY(noFrameShows(m_originals.value(deleted)).isEmpty());
    }

    void aKillLeavesEveryCaptureReadableOnce_data()
    {
        QTest::addColumn<QString>("point");
        QTest::newRow("after the partial") << "partial";
        QTest::newRow("after the rename") << "renamed";
        QTest::newRow("inside the transaction") << "rows";
        QTest::newRow("during JPEG removal") << "removal";
    }

    void aKillLeavesEveryCaptureReadableOnce()
    {
        QFETCH(QString, point);
        makeStore();
        const qint64 before = firstSecond + captureCount * spacing;
        QProcess helper;
        helper.start(QStringLiteral(GLINTMERE_ARCHIVE_AND_DIE), {m_fixture->path(), QString::number(before), point});
        QVERIFY(helper.waitForFinished(120000));
        QVERIFY2(helper.exitStatus() == QProcess::CrashExit,
            qPrintable(QStringLiteral("the run was not killed at %1: %2")
                           .arg(point, QString::fromUtf8(helper.readAllStandardError()))));

        // As the store opens: what the kill left over goes.
        auto db = m_fixture->open();
        QVERIFY(db);
        QVERIFY(db->finishInterruptedRemovals());
        QString problem = audit(*db);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        // And a new run finishes the work.
        ArchiveOptions options;
        options.beforeSecond = before;
        const auto summary = archiveCaptures(db->nativeHandle(), db->locations(), options);
        QVERIFY2(summary, qPrintable(summary ? QString() : summary.error()));
        problem = audit(*db);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY(filesIn(capturesDir()).isEmpty());
    }

    // The one reading of a capture gives the same picture from its JPEG and from its
    // frame, at the size asked for.
    void picturesAtTheAskedSize_data()
    {
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QSize>("drawn");
        QTest::newRow("whole") << QSize() << QSize(320, 240);
        QTest::newRow("width only") << QSize(160, 0) << QSize(160, 120);
        QTest::newRow("height only") << QSize(0, 60) << QSize(80, 60);
        QTest::newRow("within a square") << QSize(100, 100) << QSize(100, 75);
        QTest::newRow("never larger") << QSize(1000, 1000) << QSize(320, 240);
    }

    void picturesAtTheAskedSize()
    {
        QFETCH(QSize, requested);
        QFETCH(QSize, drawn);
        makeStore();
        auto db = m_fixture->open();
        QVERIFY(db);
        CaptureDecoder decoder;
        const QUrl jpeg = db->slice(m_ids.at(0)).value()->uri;
        QSize full;
        const auto fromJpeg = readCapturePicture(decoder, jpeg, requested, &full);
        QVERIFY(fromJpeg);
        QCOMPARE(full, QSize(320, 240));
        QCOMPARE(fromJpeg->size(), drawn);

        ArchiveOptions options;
        options.beforeSecond = firstSecond + spacing;
        const auto archived = archiveCaptures(db->nativeHandle(), db->locations(), options);
        QVERIFY2(archived, qPrintable(archived ? QString() : archived.error()));
        QCOMPARE(archived->archived, 1);
        const QUrl frame = db->slice(m_ids.at(0)).value()->uri;
        QVERIFY(CaptureLocations::segmentFrameOf(frame));
        const auto fromFrame = readCapturePicture(decoder, frame, requested);
        QVERIFY2(fromFrame, qPrintable(fromFrame ? QString() : fromFrame.error()));
        QCOMPARE(fromFrame->size(), drawn);
        qint64 difference = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const QRgb a = fromJpeg->pixel(x, y), b = fromFrame->pixel(x, y);
                difference += qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
            }
        }
        const double perChannel = double(difference) / (3.0 * drawn.width() * drawn.height());
        QVERIFY2(perChannel < 6, qPrintable(QString::number(perChannel)));
        // A frame the segment does not hold is an error, not a picture.
        QUrl missing = frame;
        missing.setFragment(QStringLiteral("frame=5"));
        QVERIFY(!readCapturePicture(decoder, missing, requested));
    }

    void deletingArchivedCapturesReleasesTheirSegment()
    {
        makeStore();
        auto db = m_fixture->open();
        QVERIFY(db);
        ArchiveOptions options;
        options.beforeSecond = firstSecond + 2 * spacing; // 09:50 and 09:55: one segment
        const auto archived = archiveCaptures(db->nativeHandle(), db->locations(), options);
        QVERIFY2(archived, qPrintable(archived ? QString() : archived.error()));
        QCOMPARE(archived->archived, 2);
        const QStringList segments = filesIn(archiveDir());
        QCOMPARE(segments.size(), 1);

        // One of two: its frame is unreachable at once, and the segment is listed to
        // be encoded again without it.
        QVERIFY(db->removeCapture(m_ids.at(0)));
        QVERIFY(!db->slice(m_ids.at(0)).value());
        QVERIFY(QFile::exists(archiveDir() + QLatin1Char('/') + segments.first()));
        {
            SqliteStatement statement;
            sqlite3_stmt *raw = nullptr;
            QCOMPARE(sqlite3_prepare_v2(db->nativeHandle(), "SELECT name FROM segment_rewrite", -1, &raw, nullptr),
                SQLITE_OK);
            statement.reset(raw);
            QCOMPARE(sqlite3_step(raw), SQLITE_ROW);
            QCOMPARE(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(raw, 0))), segments.first());
        }
        // The last of them: the segment goes.
        QVERIFY(db->removeCapture(m_ids.at(1)));
        QVERIFY(filesIn(archiveDir()).isEmpty());
    }

    // A deleted capture's frame leaves the disk: its segment is encoded again without
    // it, the other captures read back from the new segment, and the old file is gone.
    void rewritingLeavesNoTraceOfADeletedCapture()
    {
        makeStore();
        auto db = m_fixture->open();
        QVERIFY(db);
        archiveAllButTheLast(*db);
        const QStringList before = filesIn(archiveDir());
        QCOMPARE(before.size(), 2);
        const qint64 deleted = m_ids.at(4); // in the middle of the 10:00 segment
        const CapturePlanes deletedPicture = m_originals.value(deleted);
        // Before the rewrite, the frame is still on the disk.
        QVERIFY(!noFrameShows(deletedPicture).isEmpty());
        QVERIFY(db->removeCapture(deleted));
        forget(deleted);

        const auto rewritten = rewriteSegments(db->nativeHandle(), db->locations(), {});
        QVERIFY2(rewritten, qPrintable(rewritten ? QString() : rewritten.error()));
        QCOMPARE(rewritten->rewritten, 1);
        QVERIFY2(rewritten->problems.isEmpty(), qPrintable(rewritten->problems.join(u'\n')));
        QCOMPARE(segmentsToRewrite(*db), QStringList());
        const QStringList after = filesIn(archiveDir());
        QCOMPARE(after.size(), 2);
        QVERIFY(after.contains(before.first())); // 09:00 untouched
        QVERIFY(!after.contains(before.last()));
        const QString problem = audit(*db);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QString trace = noFrameShows(deletedPicture);
        QVERIFY2(trace.isEmpty(), qPrintable(trace));
        // The new segment holds the four others, and nothing more.
        auto reader = SegmentReader::open(archiveDir() + QLatin1Char('/') + after.last());
        QVERIFY(reader);
        QVERIFY(reader.value()->frame(3));
        QVERIFY(!reader.value()->frame(4));
        // ... and names them, and the segment it replaces, for a rebuild.
        QCOMPARE(reader.value()->captureIds(), std::optional(m_ids.mid(2, 4)));
        QCOMPARE(reader.value()->replacedSegment(), before.last());

        // Deleting its first capture too gives it a name of its own again.
        QVERIFY(db->removeCapture(m_ids.at(2)));
        forget(m_ids.at(2));
        QVERIFY(rewriteSegments(db->nativeHandle(), db->locations(), {}));
        const QString again = audit(*db);
        QVERIFY2(again.isEmpty(), qPrintable(again));
        QCOMPARE(segmentsToRewrite(*db), QStringList());
    }

    void aKillWhileRewritingLeavesEveryCaptureReadableOnce_data() { aKillLeavesEveryCaptureReadableOnce_data(); }

    void aKillWhileRewritingLeavesEveryCaptureReadableOnce()
    {
        QFETCH(QString, point);
        makeStore();
        const qint64 deleted = m_ids.at(4);
        const CapturePlanes deletedPicture = m_originals.value(deleted);
        {
            auto db = m_fixture->open();
            QVERIFY(db);
            archiveAllButTheLast(*db);
            QVERIFY(db->removeCapture(deleted));
            forget(deleted);
        }
        QProcess helper;
        helper.start(QStringLiteral(GLINTMERE_ARCHIVE_AND_DIE), {m_fixture->path(), QStringLiteral("rewrite"), point});
        QVERIFY(helper.waitForFinished(120000));
        QVERIFY2(helper.exitStatus() == QProcess::CrashExit,
            qPrintable(QStringLiteral("the rewrite was not killed at %1: %2")
                           .arg(point, QString::fromUtf8(helper.readAllStandardError()))));

        auto db = m_fixture->open();
        QVERIFY(db);
        QVERIFY(db->finishInterruptedRemovals());
        QString problem = audit(*db);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        // The segment stays listed until a rewrite has replaced it; the next one does.
        const auto rewritten = rewriteSegments(db->nativeHandle(), db->locations(), {});
        QVERIFY2(rewritten, qPrintable(rewritten ? QString() : rewritten.error()));
        QCOMPARE(segmentsToRewrite(*db), QStringList());
        problem = audit(*db);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QString trace = noFrameShows(deletedPicture);
        QVERIFY2(trace.isEmpty(), qPrintable(trace));
    }

    // The program's own passes: nothing while archiving is off, never the local hour
    // being recorded, then a deleted capture's frame leaves its segment.
    void backgroundPasses()
    {
        makeStore();
        auto db = m_fixture->open();
        QVERIFY(db);
        // 10:27 on the day of the captures: the 10:00 hour is still being recorded.
        const qint64 now = firstSecond + 37 * 60;
        BackgroundArchive archive(m_fixture->path(), db->writeHandoff(), std::nullopt);
        archive.setIdleCheck([] { return true; });
        archive.setClockForTesting([now] { return now; });
        QMutex mutex;
        QList<qint64> moved;
        archive.setMovedObserver([&](const QList<qint64> &ids) {
            QMutexLocker locker(&mutex);
            moved << ids;
        });

        archive.request();
        BackgroundArchive::Pass pass = archive.waitForPasses();
        QVERIFY2(pass.summary, qPrintable(pass.error));
        QCOMPARE(pass.summary->archived, 0);
        QVERIFY(filesIn(archiveDir()).isEmpty());

        archive.setArchiveAfterDays(0);
        pass = archive.waitForPasses();
        QVERIFY2(pass.summary, qPrintable(pass.error));
        QCOMPARE(pass.summary->archived, 2); // 09:50 and 09:55
        {
            QMutexLocker locker(&mutex);
            QCOMPARE(moved, m_ids.mid(0, 2));
        }
        QString problem = audit(*db);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        // A deletion on the program's own connection, as the window makes it.
        QVERIFY(db->removeCapture(m_ids.at(0)));
        forget(m_ids.at(0));
        QCOMPARE(segmentsToRewrite(*db).size(), 1);
        archive.request();
        pass = archive.waitForPasses();
        QVERIFY2(pass.summary, qPrintable(pass.error));
        QCOMPARE(pass.summary->rewritten, 1);
        QCOMPARE(segmentsToRewrite(*db), QStringList());
        problem = audit(*db);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // While the machine is busy a pass waits between captures, and quitting ends it
    // there, leaving every capture as it was.
    void aBusyMachineHoldsAPassThatQuittingEnds()
    {
        makeStore();
        auto db = m_fixture->open();
        QVERIFY(db);
        std::atomic<int> asked = 0;
        {
            BackgroundArchive archive(m_fixture->path(), db->writeHandoff(), 0);
            archive.setIdleCheck([&] {
                ++asked;
                return false;
            });
            archive.setClockForTesting([] { return firstSecond + 86400; });
            archive.request();
            QTRY_VERIFY(asked > 0);
        }
        QVERIFY(filesIn(archiveDir()).isEmpty());
        QCOMPARE(filesIn(capturesDir()).size(), captureCount);
        const QString problem = audit(*db);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
};

QTEST_MAIN(TestArchive)
#include "tst_archive.moc"
