#include "store/CaptureDecoder.h"
#include "store/SegmentReader.h"
#include "store/SegmentWriter.h"

#include <QTemporaryDir>
#include <QTest>

using namespace glintmere;

Q_DECLARE_METATYPE(SegmentEncoding)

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
            auto writer = SegmentWriter::create(path, frameSize, encoding);
            QVERIFY2(writer, qPrintable(writer ? QString() : writer.error()));
            for (int n = 0; n < frameCount; ++n)
                QVERIFY(writer.value()->add(planesOf(n)));
            QVERIFY(writer.value()->finish());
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
};

QTEST_GUILESS_MAIN(TestSegments)
#include "tst_segments.moc"
