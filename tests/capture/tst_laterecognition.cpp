#include "capture/CaptureSequence.h"
#include "capture/LateRecognition.h"
#include "capture/RecentExcludedTitles.h"
#include "capture/ScreenSource.h"
#include "recognition/RecognitionTurns.h"
#include "recognition/Refinery.h"
#include "store/CaptureDecoder.h"
#include "store/Database.h"
#include "store/Persistence.h"
#include "store/SegmentWriter.h"

#include "CaptureRoads.h"
#include "CaptureRun.h"
#include "PictureSource.h"
#include "StdoutCapture.h"
#include "TestEnvironment.h"
#include "TextPictures.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace glintmere;

namespace {

QByteArray oneLine(const QString &line)
{
    return textJpeg({line}, {QSize(900, 160), 40, 40, 90});
}

} // namespace

// Captures saved while recognition was behind get their text later, also when the
// program that saved them has ended since.
class TestLateRecognition : public QObject
{
    Q_OBJECT

    TestEnvironment m_environment;
    QTemporaryDir m_captures;

    QUrl writeCapture(qint64 second, const QByteArray &bytes)
    {
        const QString path = m_captures.filePath(QStringLiteral("%1_1.jpg").arg(second));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return QUrl::fromLocalFile(path);
    }

    // Frame 1 of an archive segment beside the store, as a rebuilt store names an
    // archived capture that waits for its text.
    QUrl writeArchivedCapture(qint64 second, const QString &line)
    {
        const QString archive = m_environment.dataDir() + QStringLiteral("/archive");
        const QString path = archive + QStringLiteral("/1970-01-01T00_%1.mp4").arg(second * 1024);
        QDir().mkpath(archive);
        CaptureDecoder decoder;
        const auto first = decoder.decode(writeCapture(second - 1, oneLine(QStringLiteral("unused"))));
        const auto planes = decoder.decode(writeCapture(second, oneLine(line)));
        auto writer = SegmentWriter::create(path, QSize(900, 160));
        if (!first || !planes || !writer || !writer.value()->add(first.value(), 0)
            || !writer.value()->add(planes.value(), second * 1024) || !writer.value()->finish())
            qFatal("cannot write the segment %s: %s", qPrintable(path),
                qPrintable(!writer ? writer.error()
                        : !planes  ? planes.error()
                                   : QString()));
        QFile::remove(m_captures.filePath(QStringLiteral("%1_1.jpg").arg(second)));
        QUrl frame = QUrl::fromLocalFile(path);
        frame.setFragment(QStringLiteral("frame=1"));
        return frame;
    }

private slots:
    void waitingCapturesAreReadAfterARestart()
    {
        QVERIFY(QDir().mkpath(m_environment.dataDir()));
        const QString storePath = m_environment.dataDir() + QStringLiteral("/Glintmere.sqlite");
        QList<qint64> ids;
        {
            // An earlier run of the program: three captures saved while recognition was
            // behind, one of whose files is gone since, and one read at once.
            auto earlier = Database::open(storePath);
            QVERIFY2(earlier, qPrintable(earlier.error()));
            QList<CaptureRecord> captures;
            captures << CaptureRecord {
                writeCapture(1000, oneLine(QStringLiteral("Harbour timetable"))), 1000, {}, {}, true};
            captures << CaptureRecord {
                QUrl::fromLocalFile(m_captures.filePath(QStringLiteral("1005_1.jpg"))), 1005, {}, {}, true};
            captures << CaptureRecord {
                writeCapture(1010, oneLine(QStringLiteral("Lighthouse keeper"))), 1010, {}, {}, true};
            captures << CaptureRecord {
                writeCapture(1015, oneLine(QStringLiteral("unused"))), 1015, {"Already read"}, {}, false};
            captures << CaptureRecord {
                writeArchivedCapture(1020, QStringLiteral("Archived ferry schedule")), 1020, {}, {}, true};
            const auto outcome = earlier.value()->writeCaptures(captures);
            QVERIFY(outcome);
            for (const auto &row : outcome->rows)
                ids << row->id;
        }

        PersistenceController &store = PersistenceController::shared();
        QCOMPARE(store.waitingCaptures(10).size(), 4);

        // While another late reader runs, nothing is read and nothing is lost.
        RecognitionTurns turns;
        std::atomic<bool> stop {false};
        {
            const auto otherLateReader = turns.tryLate();
            QCOMPARE(recognizeWaitingCaptures(processRoad(), turns, stop), 0);
        }
        QCOMPARE(store.waitingCaptures(10).size(), 4);

        {
            StdoutCapture console;
            QCOMPARE(recognizeWaitingCaptures(processRoad(), turns, stop), 4);
        }
        QVERIFY(turns.tryLate()); // given back
        QVERIFY(store.waitingCaptures(10).isEmpty());
        const Database &db = store.container();
        const QList<TagLine> lines = db.tagLines(ids[2]).value();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().text, QStringLiteral("Lighthouse keeper"));
        // The box is where the line was drawn.
        QVERIFY(lines.first().box);
        QVERIFY2(QRect(30, 40, 600, 70).contains(*lines.first().box), qPrintable(QDebug::toString(*lines.first().box)));
        QCOMPARE(db.tagTexts(ids[0]).value(), QStringList({"Harbour timetable"}));
        QVERIFY(db.tagTexts(ids[1]).value().isEmpty()); // the missing file keeps no text and no mark
        QCOMPARE(db.tagTexts(ids[3]).value(), QStringList({"Already read"}));
        // An archived capture is read from its frame.
        QCOMPARE(db.tagTexts(ids[4]).value(), QStringList({"Archived ferry schedule"}));
        QCOMPARE(db.slicesPage(QStringLiteral("harbour"), std::nullopt, 10).value().size(), 1);
    }

    // Read late, a capture is filtered as it would have been at once: with the titles
    // of excluded windows seen lately and the title words in force; its file is
    // written again, still private, without what it must not show.
    void lateTextShowsNoExcludedTitle()
    {
        PersistenceController &store = PersistenceController::shared();
        const QUrl panel = writeCapture(
            2000, textJpeg({"Lighthouse keeper", "Oncology Diagno… Files"}, {QSize(900, 260), 40, 40, 90}));
        const QUrl switcher = writeCapture(2005, oneLine(QStringLiteral("Bank - Incognito")));
        QList<CaptureRecord> captures {{panel, 2000, {}, {}, true}, {switcher, 2005, {}, {}, true}};
        const auto outcome = store.container().writeCaptures(captures);
        QVERIFY2(outcome, qPrintable(outcome.error()));

        RecentExcludedTitles titles;
        titles.note({QStringLiteral("Oncology Diagnosis Results - Private Browsing")});
        RecognitionTurns turns;
        std::atomic<bool> stop {false};
        {
            StdoutCapture console;
            QCOMPARE(recognizeWaitingCaptures(processRoad(), turns, stop, &titles), 2);
        }
        const Database &db = store.container();
        QCOMPARE(db.tagTexts(outcome->rows[0]->id).value(), (QStringList {"Lighthouse keeper", "Files"}));
        QCOMPARE(db.tagTexts(outcome->rows[1]->id).value(), QStringList());
        QVERIFY(db.slicesPage(QStringLiteral("oncology"), std::nullopt, 10).value().isEmpty());

        const QImage picture(panel.toLocalFile());
        const auto blackShare = [&](const QRect &area) {
            int black = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    black += qGray(picture.pixel(x, y)) < 32;
            return double(black) / double(area.width() * area.height());
        };
        QVERIFY(blackShare(QRect(45, 150, 150, 30)) > 0.99); // "Oncology", painted out
        QVERIFY(blackShare(QRect(45, 60, 150, 30)) < 0.5); // "Lighthouse", as it was
        for (const QUrl &file : {panel, switcher}) {
            struct stat status
            {
            };
            QCOMPARE(::stat(QFile::encodeName(file.toLocalFile()).constData(), &status), 0);
            QCOMPARE(status.st_mode & 0777, 0600u);
        }
    }

    // A tick that finds the live reader busy does not wait for it: its capture is
    // saved at once, waiting, and the late reader, a turn of its own, reads it.
    void aCaptureTakenWhileTheLiveReaderIsBusyWaitsForTheLateReader()
    {
        PersistenceController &store = PersistenceController::shared();
        QVERIFY(store.waitingCaptures(10).isEmpty());
        PictureSource source(QImage::fromData(oneLine(QStringLiteral("Receipt 77120 paid"))));
        RecognitionTurns turns;
        const QString previousDirectory = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_captures.path()));
        std::optional<RecordedCapture> recorded;
        {
            const auto busyLiveReader = turns.tryLive();
            QVERIFY(busyLiveReader);
            StdoutCapture console;
            recorded = firstOf(recordCaptures(processRoad(&source), &turns));
        }
        QDir::setCurrent(previousDirectory);
        QVERIFY(recorded);
        QVERIFY(recorded->waitingForText);
        QVERIFY(!recorded->textRead);
        QVERIFY(recorded->saveError.isEmpty());
        QCOMPARE(store.waitingCaptures(10).size(), 1);

        const auto liveReaderMeanwhile = turns.tryLive(); // the late reader needs it not
        std::atomic<bool> stop {false};
        {
            StdoutCapture console;
            QCOMPARE(recognizeWaitingCaptures(processRoad(), turns, stop), 1);
        }
        QVERIFY(store.waitingCaptures(10).isEmpty());
        QCOMPARE(store.container().slicesPage(QStringLiteral("77120"), std::nullopt, 10).value().size(), 1);
    }

    // A recogniser that cannot read stops the run at once: the captures keep waiting,
    // the caller learns why, and the next run with one that works reads them.
    void aFailingRecogniserLeavesTheCapturesWaiting()
    {
        PersistenceController &store = PersistenceController::shared();
        const QUrl capture = writeCapture(3000, oneLine(QStringLiteral("Invoice 48213")));
        QVERIFY(store.container().writeCaptures({{capture, 3000, {}, {}, true}}));
        RecognitionTurns turns;
        std::atomic<bool> stop {false};
        QString error;
        Refinery::shared().setLanguages(QStringLiteral("zzz"));
        QCOMPARE(recognizeWaitingCaptures(processRoad(), turns, stop, nullptr, &error), 0);
        QVERIFY2(error.contains(QStringLiteral("\"zzz\"")), qPrintable(error));
        QCOMPARE(store.waitingCaptures(10).size(), 1);
        QVERIFY(turns.tryLate()); // given back

        Refinery::shared().setLanguages(QStringLiteral("eng"));
        QCOMPARE(recognizeWaitingCaptures(processRoad(), turns, stop, nullptr, &error), 1);
        QVERIFY(error.isEmpty());
        QVERIFY(store.waitingCaptures(10).isEmpty());
        QCOMPARE(store.container().slicesPage(QStringLiteral("48213"), std::nullopt, 10).value().size(), 1);
    }
};

QTEST_MAIN(TestLateRecognition)
#include "tst_laterecognition.moc"
