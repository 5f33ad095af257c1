#include "capture/PipeWireFrame.h"

#include <QTest>

#include <vector>

using namespace glintmere;

Q_DECLARE_METATYPE(glintmere::PixelLayout)

// Copying a frame out of a PipeWire buffer: byte orders, strides, and buffers that lie
// about their size.
class TestPipeWireFrame : public QObject
{
    Q_OBJECT

    // A 3x2 frame whose pixel (x, y) has red 10x+y, green 100+x, blue 200+y, in `layout`.
    static std::vector<uchar> makeFrame(PixelLayout layout, int stride, uchar padding)
    {
        std::vector<uchar> bytes(std::size_t(stride) * 2, 0xee);
        const bool redFirst = layout == PixelLayout::Rgbx || layout == PixelLayout::Rgba;
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                uchar *pixel = bytes.data() + y * stride + x * 4;
                pixel[redFirst ? 0 : 2] = uchar(10 * x + y);
                pixel[1] = uchar(100 + x);
                pixel[redFirst ? 2 : 0] = uchar(200 + y);
                pixel[3] = padding;
            }
        }
        return bytes;
    }

private slots:
    void copiesEveryLayout_data()
    {
        QTest::addColumn<PixelLayout>("layout");
        QTest::addColumn<int>("stride");
        QTest::addColumn<uchar>("padding");
        QTest::newRow("BGRx, zero padding") << PixelLayout::Bgrx << 12 << uchar(0);
        QTest::newRow("BGRA, half transparent") << PixelLayout::Bgra << 12 << uchar(0x80);
        QTest::newRow("RGBx, padded rows") << PixelLayout::Rgbx << 20 << uchar(0x11);
        QTest::newRow("RGBA, opaque") << PixelLayout::Rgba << 12 << uchar(0xff);
    }
    void copiesEveryLayout()
    {
        QFETCH(PixelLayout, layout);
        QFETCH(int, stride);
        QFETCH(uchar, padding);
        std::vector<uchar> bytes = makeFrame(layout, stride, padding);
        const auto image = copyFrame({bytes.data(), bytes.size(), 3, 2, stride, layout});
        QVERIFY2(image, qPrintable(image.error()));
        QCOMPARE(image->size(), QSize(3, 2));
        QCOMPARE(image->format(), QImage::Format_RGB32);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x)
                QCOMPARE(image->pixel(x, y), qRgb(10 * x + y, 100 + x, 200 + y));
        }
        // The image owns its pixels: the buffer may be reused at once.
        std::fill(bytes.begin(), bytes.end(), uchar(0));
        QCOMPARE(image->pixel(2, 1), qRgb(21, 102, 201));
    }

    void refusesFramesThatDoNotFit_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("stride");
        QTest::addColumn<int>("size");
        QTest::newRow("buffer one byte short") << 3 << 2 << 12 << 23;
        QTest::newRow("stride shorter than a row") << 3 << 2 << 8 << 24;
        QTest::newRow("no pixels") << 0 << 2 << 12 << 24;
        QTest::newRow("negative height") << 3 << -2 << 12 << 24;
        QTest::newRow("huge height") << 3 << 1 << 12 << 24;
    }
    void refusesFramesThatDoNotFit()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, stride);
        QFETCH(int, size);
        if (QByteArray(QTest::currentDataTag()) == "huge height")
            height = 1 << 30;
        std::vector<uchar> bytes(std::size_t(size), 0);
        const auto image = copyFrame({bytes.data(), bytes.size(), width, height, stride, PixelLayout::Bgrx});
        QVERIFY(!image);
        QVERIFY(!image.error().isEmpty());
    }

    void theLastRowNeedsNoPadding()
    {
        // Producers may size the buffer to the pixels of the last row, not a whole stride.
        std::vector<uchar> bytes = makeFrame(PixelLayout::Bgrx, 16, 0);
        bytes.resize(16 + 12);
        QVERIFY(copyFrame({bytes.data(), bytes.size(), 3, 2, 16, PixelLayout::Bgrx}));
    }
};

QTEST_GUILESS_MAIN(TestPipeWireFrame)
#include "tst_pipewireframe.moc"
