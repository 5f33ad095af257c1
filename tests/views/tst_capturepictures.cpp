#include "store/CaptureDecoder.h"
#include "store/CapturePicture.h"
#include "store/SegmentWriter.h"
#include "views/CapturePictures.h"

#include <QDeadlineTimer>
#include <QPainter>
#include <QQuickTextureFactory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace glintmere;

// The image provider's decoders are let go while the window is hidden; pictures
// asked for before, during and after come out whole all the same.
class TestCapturePictures : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // An archive segment of `count` captures, each a different picture.
    QString writeSegment(int count)
    {
        const QSize size(320, 192);
        const QString path = m_dir.filePath(QStringLiteral("2026-03-02T09_1024.mp4"));
        auto writer = SegmentWriter::create(path, size);
        if (!writer)
            qFatal("cannot write the segment: %s", qPrintable(writer.error()));
        CaptureDecoder decoder;
        for (int i = 0; i < count; ++i) {
            QImage image(size, QImage::Format_RGB32);
            image.fill(QColor(240, 240, 240));
            QPainter painter(&image);
            painter.fillRect(QRect(20 * i, 40, 60, 80), QColor(200, 30, 30));
            painter.end();
            const QString jpeg = m_dir.filePath(QStringLiteral("%1.jpg").arg(i));
            image.save(jpeg, "JPG", 95);
            const auto planes = decoder.decode(QUrl::fromLocalFile(jpeg));
            if (!planes || !writer.value()->add(planes.value(), 1024 * (i + 1)))
                qFatal("cannot add frame %d", i);
        }
        if (!writer.value()->finish())
            qFatal("cannot finish the segment");
        return path;
    }

    static QUrl frameOf(const QString &segment, int index)
    {
        QUrl location = QUrl::fromLocalFile(segment);
        location.setFragment(QStringLiteral("frame=%1").arg(index));
        return location;
    }

    static QImage request(CapturePictureProvider &provider, const QUrl &location, const QSize &size)
    {
        const QString id = pictureUrl(location).toString().mid(QStringLiteral("image://capture/").size());
        std::unique_ptr<QQuickImageResponse> response(provider.requestImageResponse(id, size));
        // The response may finish before the spy is connected (Qt's pixmap reader looks
        // at a private flag for that), so one that has not said so is looked at too.
        QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
        QDeadlineTimer deadline(10000);
        QImage picture;
        while (picture.isNull() && response->errorString().isEmpty() && !deadline.hasExpired()) {
            if (finished.isEmpty())
                finished.wait(5);
            std::unique_ptr<QQuickTextureFactory> texture(response->textureFactory());
            picture = texture ? texture->image() : QImage();
        }
        return picture;
    }

private slots:
    void picturesComeOutWholeAcrossARelease()
    {
        const QString segment = writeSegment(4);
        const QSize size(160, 96);
        QList<QImage> expected;
        for (int i = 0; i < 4; ++i) {
            CaptureDecoder decoder;
            const auto picture = readCapturePicture(decoder, frameOf(segment, i), size);
            QVERIFY2(picture, qPrintable(picture.error()));
            expected << picture->convertToFormat(QImage::Format_RGB32);
        }

        CapturePictureProvider provider;
        for (const int frame : {1, 2}) // stepping on: the segment's decoder is kept
            QCOMPARE(request(provider, frameOf(segment, frame), size).convertToFormat(QImage::Format_RGB32),
                expected[frame]);
        provider.releaseDecoders();
        // Back, forward and a jump, each through a decoder opened again.
        for (const int frame : {1, 3, 0}) {
            QCOMPARE(request(provider, frameOf(segment, frame), size).convertToFormat(QImage::Format_RGB32),
                expected[frame]);
            provider.releaseDecoders();
        }
    }
};

QTEST_MAIN(TestCapturePictures)
#include "tst_capturepictures.moc"
