#include "store/CaptureDecoder.h"
#include "store/CapturePicture.h"

#include "TextPictures.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <malloc.h>

using namespace glintmere;

// A capture's picture is converted within its own memory whatever its width: the
// conversion writes rows in blocks of pixels, past the end of a row whose width is not
// a multiple of them. With pictures kept on the heap and its checks on, a row written
// past the picture spoils the next block's header and the test ends when it is freed.
class TestCapturePicture : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        mallopt(M_MMAP_THRESHOLD, 512 * 1024 * 1024);
        mallopt(M_CHECK_ACTION, 3);
    }

    void oddWidthsStayInTheirMemory_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("requested");
        for (const QSize size : {QSize(1100, 380), QSize(1366, 768), QSize(333, 77), QSize(17, 9)}) {
            const QByteArray name = QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height());
            QTest::newRow(name + " whole") << size << QSize();
            QTest::newRow(name + " fitted") << size << QSize(size.width() * 2 / 3 + 1, 0);
        }
    }
    void oddWidthsStayInTheirMemory()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, requested);
        QImage source(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                source.setPixel(x, y, x < size.width() / 2 ? 0xff2060c0 : 0xffffffff);
        const QString path = m_dir.filePath(QStringLiteral("%1x%2_1.jpg").arg(size.width()).arg(size.height()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(jpegOf(source, 95));
        file.close();

        for (int round = 0; round < 4; ++round) {
            CaptureDecoder decoder;
            const auto picture = readCapturePicture(decoder, QUrl::fromLocalFile(path), requested);
            QVERIFY2(picture, qPrintable(picture ? QString() : picture.error()));
            QCOMPARE(picture->size(), fittedPictureSize(size, requested));
            const QRgb right = picture->pixel(picture->width() - 1, picture->height() - 1);
            QVERIFY2(qGray(right) > 230, qPrintable(QString::number(right, 16)));
            const QRgb left = picture->pixel(0, 0);
            QVERIFY2(
                qAbs(qBlue(left) - 0xc0) < 24 && qAbs(qRed(left) - 0x20) < 24, qPrintable(QString::number(left, 16)));
        }
    }

    // A thumbnail of a 1080p screen is decoded shrunk (an eighth of each side, not the
    // whole screen) and looks as the whole picture brought to its size does; a request
    // as large as the capture, or none, decodes all of it.
    void thumbnailsDecodeShrunk()
    {
        const QSize size(1920, 1080);
        QImage source(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                // Blocks of colour crossed by one-pixel lines, as text and window edges are.
                const QRgb block = qRgb((x / 160) * 20, (y / 90) * 20, 200 - (x / 240) * 20);
                source.setPixel(x, y, x % 7 == 0 || y % 11 == 0 ? qRgb(0, 0, 0) : block);
            }
        }
        const QString path = m_dir.filePath(QStringLiteral("1080p_1.jpg"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(jpegOf(source, 85));
        file.close();
        const QUrl location = QUrl::fromLocalFile(path);

        CaptureDecoder decoder;
        const auto shrunk = decoder.decode(location, QSize(176, 0));
        QVERIFY2(shrunk, qPrintable(shrunk ? QString() : shrunk.error()));
        QCOMPARE(QSize(shrunk->width, shrunk->height), QSize(240, 135));
        QCOMPARE(QSize(shrunk->fullWidth, shrunk->fullHeight), size);
        for (const QSize whole : {QSize(), QSize(1920, 0), QSize(2560, 1440)}) {
            const auto planes = decoder.decode(location, whole);
            QVERIFY(planes);
            QCOMPARE(QSize(planes->width, planes->height), size);
        }

        QSize full;
        const auto thumbnail = readCapturePicture(decoder, location, QSize(176, 0), &full);
        QVERIFY(thumbnail);
        QCOMPARE(full, size);
        QCOMPARE(thumbnail->size(), QSize(176, 99));
        const auto whole = readCapturePicture(decoder, location);
        QVERIFY(whole);
        const QImage expected = whole->scaled(thumbnail->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        double difference = 0;
        for (int y = 0; y < expected.height(); ++y) {
            for (int x = 0; x < expected.width(); ++x) {
                const QRgb a = thumbnail->pixel(x, y);
                const QRgb b = expected.pixel(x, y);
                difference += qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
            }
        }
        difference /= 3.0 * expected.width() * expected.height();
        QVERIFY2(difference < 10, qPrintable(QString::number(difference)));
    }
};

QTEST_GUILESS_MAIN(TestCapturePicture)
#include "tst_capturepicture.moc"
