#include "StoreFixture.h"
#include "store/CaptureArchive.h"
#include "store/CaptureDecoder.h"
#include "store/CaptureIds.h"
#include "store/CaptureLocations.h"
#include "store/CapturePicture.h"
#include "store/Database.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTest>

#include <cmath>

using namespace glintmere;

namespace {

// Captures of the tests: 2026-03-02 from 09:50 local time, every 5 minutes.
const qint64 firstSecond = StoreFixture::localSecond(2026, 3, 2, 9, 50, 0);
constexpr int captureCount = 8;
constexpr qint64 spacing = 300;

// A screen of small text on a light background, different for each capture.
QImage screenOf(int n, QSize size = {320, 240})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(246, 245, 240));
    QPainter painter(&image);
    painter.fillRect(0, 0, size.width(), 24, QColor(40, 60, 120));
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

QStringList filesIn(const QString &directory)
{
    return QDir(directory).entryList(QDir::Files | QDir::Hidden, QDir::Name);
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
        // 09:50 and 09:55; 10:00 to 10:20 without the waiting 10:15 capture.
        QCOMPARE(summary->segments, 2);
        QVERIFY(summary->bytesBefore > 0 && summary->bytesAfter > 0);

        for (int i = 0; i < captureCount; ++i) {
            const auto row = db->slice(m_ids.at(i)).value();
            const bool archived = i != captureCount - 3 && i != captureCount - 1;
            QCOMPARE(CaptureLocations::segmentFrameOf(row->uri).has_value(), archived);
        }
        QVERIFY(filesIn(archiveDir()).contains(QStringLiteral("2026-03-02T09_%1.mp4").arg(m_ids.first())));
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
        const QString after = audit(*db);
        QVERIFY2(after.isEmpty(), qPrintable(after));
        QVERIFY(filesIn(capturesDir()).isEmpty());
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
};

QTEST_MAIN(TestArchive)
#include "tst_archive.moc"
