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
};

QTEST_GUILESS_MAIN(TestCapturePicture)
#include "tst_capturepicture.moc"
