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

    static QImage expectedPicture(const QUrl &location, const QSize &size)
    {
        CaptureDecoder decoder;
        const auto picture = readCapturePicture(decoder, location, size);
        return picture ? picture->convertToFormat(QImage::Format_RGB32) : QImage();
    }

    // An archive segment of `count` captures, each a different picture.
    QString writeSegment(int count, const QString &name = QStringLiteral("2026-03-02T09_1024.mp4"))
    {
        const QSize size(320, 192);
        const QString path = m_dir.filePath(name);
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
            const QString jpeg = m_dir.filePath(QStringLiteral("%1-%2.jpg").arg(name).arg(i));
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

    static QString idOf(const QUrl &location)
    {
        return pictureUrl(location).toString().mid(QStringLiteral("image://capture/").size());
    }

    // The picture of a response, once it has finished. The response may finish before
    // the spy (made with it) is connected (Qt's pixmap reader looks at a private flag
    // for that), so one that has not said so is looked at too.
    static QImage pictureOf(QQuickImageResponse &response, QSignalSpy &finished)
    {
        QDeadlineTimer deadline(10000);
        QImage picture;
        while (picture.isNull() && response.errorString().isEmpty() && !deadline.hasExpired()) {
            if (finished.isEmpty())
                finished.wait(5);
            std::unique_ptr<QQuickTextureFactory> texture(response.textureFactory());
            picture = texture ? texture->image() : QImage();
        }
        return picture;
    }

    static QImage request(CapturePictureProvider &provider, const QUrl &location, const QSize &size)
    {
        std::unique_ptr<QQuickImageResponse> response(provider.requestImageResponse(idOf(location), size));
        QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
        return pictureOf(*response, finished);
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

    // The gallery asks for the last frames of several segments at once: each is
    // right, and only the segment read last stays open (each open one keeps a group
    // of decoded frames); one opened again reads as well as before.
    void onlyTheSegmentReadLastStaysOpen()
    {
        const QSize size(160, 96);
        QList<QUrl> lastFrames;
        for (int day = 1; day <= 3; ++day)
            lastFrames << frameOf(writeSegment(3, QStringLiteral("2026-03-0%1T09_%2.mp4").arg(day).arg(1024 * day)), 2);

        CapturePictureProvider provider;
        std::vector<std::unique_ptr<QQuickImageResponse>> responses;
        std::vector<std::unique_ptr<QSignalSpy>> finished;
        for (const QUrl &frame : std::as_const(lastFrames)) {
            responses.emplace_back(provider.requestImageResponse(idOf(frame), size));
            finished.push_back(std::make_unique<QSignalSpy>(responses.back().get(), &QQuickImageResponse::finished));
        }
        for (size_t at = 0; at < responses.size(); ++at) {
            QCOMPARE(pictureOf(*responses[at], *finished[at]).convertToFormat(QImage::Format_RGB32),
                expectedPicture(lastFrames[int(at)], size));
        }
        QCOMPARE(provider.openSegments(), 1);

        const QUrl again = frameOf(lastFrames[0].toLocalFile(), 1);
        QCOMPARE(request(provider, again, size).convertToFormat(QImage::Format_RGB32), expectedPicture(again, size));
        QCOMPARE(provider.openSegments(), 1);
        provider.releaseDecoders();
        QCOMPARE(provider.openSegments(), 0);
    }
};

QTEST_MAIN(TestCapturePictures)
#include "tst_capturepictures.moc"
