#include "store/ArchivedFrames.h"
#include "store/CaptureDecoder.h"
#include "store/SegmentNames.h"
#include "store/SegmentReader.h"
#include "store/SegmentWriter.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>

using namespace glintmere;

Q_DECLARE_METATYPE(SegmentEncoding)

using SecondsByFrame = QMap<int, int>;

namespace {

constexpr int frameCount = 40;
const QSize frameSize(64, 48);

// Frame n: a grey level of its own and a square that moves, so that each frame
// differs from the one before in level and in place.
CapturePlanes planesOf(int n)
{
    CapturePlanes planes;
    planes.width = frameSize.width();
    planes.height = frameSize.height();
    planes.chromaShiftX = planes.chromaShiftY = 1;
    planes.hasChroma = true;
    planes.lumaStride = planes.width;
    planes.chromaStride = planes.width / 2;
    planes.luma.assign(size_t(planes.width) * planes.height, std::uint8_t(30 + 5 * n));
    for (int y = 8; y < 24; ++y) {
        for (int x = 0; x < 16; ++x)
            planes.luma[size_t(y) * planes.width + (x + n) % planes.width] = 250;
    }
    planes.cb.assign(size_t(planes.chromaStride) * planes.height / 2, 128);
    planes.cr.assign(size_t(planes.chromaStride) * planes.height / 2, std::uint8_t(100 + n));
    return planes;
}

// Ids of captures spaced as the engine spaces them: 5 s apart, each first in its second.
qint64 captureIdOf(int n)
{
    return (qint64(1'772'441'400) + 5 * n) * 1024;
}

QByteArray lumaOf(const AVFrame *frame)
{
    QByteArray luma;
    for (int y = 0; y < frame->height; ++y)
        luma.append(reinterpret_cast<const char *>(frame->data[0] + qsizetype(y) * frame->linesize[0]), frame->width);
    return luma;
}

} // namespace

class TestSegments : public QObject
{
    Q_OBJECT

private slots:
    // Any order of reading gives each frame as a reading from the start gives it:
    // decoding on, seeking to a key frame, and the frames kept from before.
    void framesInAnyOrder_data()
    {
        QTest::addColumn<SegmentEncoding>("encoding");
        QTest::addColumn<QList<int>>("order");

        SegmentEncoding current;
        // What segments were written with before; they stay on the disk.
        SegmentEncoding earlier;
        earlier.preset = QStringLiteral("medium");
        earlier.crf = 30;
        earlier.keyFrameInterval = 15;
        earlier.lookahead = 20;
        earlier.extraParameters.clear();
        QList<int> forward, back;
        for (int i = 0; i < frameCount; ++i) {
            forward << i;
            back.prepend(i);
        }
        const QList<int> across {1, 33, 2, 17, 16, 15, 39, 0, 20, 5};
        const QList<int> backAndForth {20, 21, 19, 22, 18, 23, 17, 12, 13, 11};
        const QList<int> again {7, 7, 8, 7, 8, 8};
        for (const auto &[name, encoding] : {std::pair {"current", current}, std::pair {"earlier", earlier}}) {
            QTest::addRow("%s, forward", name) << encoding << forward;
            QTest::addRow("%s, back", name) << encoding << back;
            QTest::addRow("%s, across groups", name) << encoding << across;
            QTest::addRow("%s, back and forth", name) << encoding << backAndForth;
            QTest::addRow("%s, the same again", name) << encoding << again;
        }
    }

    void framesInAnyOrder()
    {
        QFETCH(SegmentEncoding, encoding);
        QFETCH(QList<int>, order);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("segment.mp4"));
        {
            auto writer = SegmentWriter::create(path, frameSize, encoding, QStringLiteral("2026-03-02T09_1.mp4"));
            QVERIFY2(writer, qPrintable(writer ? QString() : writer.error()));
            for (int n = 0; n < frameCount; ++n)
                QVERIFY(writer.value()->add(planesOf(n), captureIdOf(n)));
            QVERIFY(writer.value()->finish());
        }
        {
            // The segment names its captures and what it replaces, for a rebuild.
            auto reader = SegmentReader::open(path);
            QVERIFY(reader);
            QList<qint64> ids;
            for (int n = 0; n < frameCount; ++n)
                ids << captureIdOf(n);
            QCOMPARE(reader.value()->frameCount(), frameCount);
            QCOMPARE(reader.value()->captureIds(), std::optional(ids));
            QCOMPARE(reader.value()->replacedSegment(), QStringLiteral("2026-03-02T09_1.mp4"));
        }

        QList<QByteArray> fromStart;
        {
            auto reader = SegmentReader::open(path);
            QVERIFY(reader);
            for (;;) {
                const auto frame = reader.value()->next();
                QVERIFY2(frame, qPrintable(frame ? QString() : frame.error()));
                if (!frame.value())
                    break;
                fromStart << lumaOf(frame.value());
            }
        }
        QCOMPARE(fromStart.size(), frameCount);
        // Each frame read from the start is the one written: its own grey level.
        for (int n = 0; n < frameCount; ++n)
            QVERIFY2(qAbs(int(quint8(fromStart.at(n).at(frameSize.width() * 40))) - (30 + 5 * n)) <= 3,
                qPrintable(QStringLiteral("frame %1").arg(n)));

        auto reader = SegmentReader::open(path);
        QVERIFY(reader);
        QVERIFY(reader.value()->keptFrameLimit() >= 2);
        for (const int index : std::as_const(order)) {
            const auto frame = reader.value()->frame(index);
            QVERIFY2(frame, qPrintable(frame ? QString() : frame.error()));
            QVERIFY2(lumaOf(frame.value()) == fromStart.at(index), qPrintable(QStringLiteral("frame %1").arg(index)));
        }
        QVERIFY(!reader.value()->frame(frameCount));
        // After the end, a frame before it is still there.
        const auto last = reader.value()->frame(frameCount - 1);
        QVERIFY(last);
        QVERIFY(lumaOf(last.value()) == fromStart.at(frameCount - 1));
    }

    // A segment's name says its first capture and its monitor; the primary's segments
    // keep the name they always had, so that older segments read as the primary's.
    void segmentNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("firstId"); // 0: not a segment's name
        QTest::addColumn<int>("monitor");
        QTest::newRow("the primary's") << "2026-03-02T09_1814980000768.mp4" << qint64(1814980000768) << 1;
        QTest::newRow("encoded again") << "2026-03-02T09_1814980000768_2.mp4" << qint64(1814980000768) << 1;
        QTest::newRow("monitor 2") << "2026-03-02T09_1814980000769_m2.mp4" << qint64(1814980000769) << 2;
        QTest::newRow("monitor 12 encoded again")
            << "2026-03-02T09_1814980000769_m12_3.mp4" << qint64(1814980000769) << 12;
        QTest::newRow("monitor 0") << "2026-03-02T09_1814980000769_m0.mp4" << qint64(0) << 0;
        QTest::newRow("monitor 1000") << "2026-03-02T09_1814980000769_m1000.mp4" << qint64(0) << 0;
        QTest::newRow("no number after m") << "2026-03-02T09_1814980000769_m.mp4" << qint64(0) << 0;
        QTest::newRow("no id") << "2026-03-02T09_m2.mp4" << qint64(0) << 0;
        QTest::newRow("a partial file") << ".2026-03-02T09_1814980000769_m2.mp4.partial" << qint64(0) << 0;
    }
    void segmentNames()
    {
        QFETCH(QString, name);
        QFETCH(qint64, firstId);
        QFETCH(int, monitor);
        const auto parts = parseSegmentName(name);
        QCOMPARE(parts.has_value(), firstId != 0);
        if (!parts)
            return;
        QCOMPARE(parts->firstCaptureId, firstId);
        QCOMPARE(parts->monitor, monitor);
        // Written back the same, the first free name after it when taken.
        const QString written = segmentName(firstId, monitor);
        QCOMPARE(parseSegmentName(written)->monitor, monitor);
        QCOMPARE(parseSegmentName(written)->firstCaptureId, firstId);
        QVERIFY(written.startsWith(QDateTime::fromSecsSinceEpoch(firstId / 1024).toString("yyyy-MM-dd'T'HH_")));
        const QString next = segmentName(firstId, monitor, [&](const QString &taken) { return taken == written; });
        QCOMPARE(next, QString(written).replace(QStringLiteral(".mp4"), QStringLiteral("_2.mp4")));
        QCOMPARE(parseSegmentName(next)->monitor, monitor);
    }

    // The seconds of the frames of a segment that does not name its captures.
    void guessedFrameSeconds_data()
    {
        QTest::addColumn<QTime>("first"); // local time of the segment's first capture
        QTest::addColumn<int>("frames");
        QTest::addColumn<SecondsByFrame>("known"); // by frame, seconds after the first
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("the capture interval") << QTime(9, 10) << 4 << SecondsByFrame() << QList<int> {0, 5, 10, 15};
        QTest::newRow("after the last known frame")
            << QTime(9, 10) << 3 << SecondsByFrame {{1, 30}} << QList<int> {0, 30, 35};
        QTest::newRow("between known frames, evenly")
            << QTime(9, 10) << 5 << SecondsByFrame {{2, 20}, {4, 21}} << QList<int> {0, 10, 20, 20, 21};
        QTest::newRow("pressed within the hour")
            << QTime(9, 59, 50) << 5 << SecondsByFrame() << QList<int> {0, 2, 4, 6, 9};
        QTest::newRow("a known second out of order is passed over")
            << QTime(9, 10) << 3 << SecondsByFrame {{1, -100}} << QList<int> {0, 5, 10};
    }
    void guessedFrameSeconds()
    {
        QFETCH(QTime, first);
        QFETCH(int, frames);
        QFETCH(SecondsByFrame, known);
        QFETCH(QList<int>, expected);
        const qint64 firstSecond = QDateTime(QDate(2026, 3, 2), first).toSecsSinceEpoch();
        QMap<int, qint64> knownSeconds;
        for (auto it = known.cbegin(); it != known.cend(); ++it)
            knownSeconds.insert(it.key(), firstSecond + it.value());
        QList<int> guessed;
        for (const qint64 second : guessFrameSeconds(firstSecond, frames, knownSeconds))
            guessed << int(second - firstSecond);
        QCOMPARE(guessed, expected);
    }
};

QTEST_GUILESS_MAIN(TestSegments)
#include "tst_segments.moc"
