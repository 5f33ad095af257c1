#pragma once

#include <QQuickAsyncImageProvider>
#include <QThreadPool>
#include <QUrl>

#include <memory>

namespace glintmere {

class CaptureDecoderPool;

// What QML images load a capture's picture from: "image://capture/PATH", with
// "?frame=N" for a frame of an archive segment. Empty for an empty location.
QUrl pictureUrl(const QUrl &location);
// The capture location a picture URL's id (what follows "image://capture/") names.
QUrl locationOfPicture(const QString &id);

// The "capture" image provider: decodes captures off the GUI thread at the size the
// view asks for, through readCapturePicture(), with decoders kept between requests,
// one per segment (requests for frames of one segment take turns on it, so that
// stepping through an archived day decodes on); only the segment read last stays
// open between requests. Add one to every QML engine
// that shows captures.
class CapturePictureProvider : public QQuickAsyncImageProvider
{
public:
    static constexpr const char *name = "capture";
    CapturePictureProvider();
    ~CapturePictureProvider() override;
    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;
    // Any thread: lets the kept decoders go (an archived segment's decoder keeps up
    // to a group of decoded frames); the next request opens what it needs.
    void releaseDecoders();
    // How many archive segments the decoders waiting for a request hold open (at
    // most one: the segment read last).
    int openSegments() const;

private:
    std::shared_ptr<CaptureDecoderPool> m_decoders;
    QThreadPool m_threads;
};

} // namespace glintmere
