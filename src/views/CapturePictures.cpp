#include "views/CapturePictures.h"

#include "store/CaptureDecoder.h"
#include "store/CaptureLocations.h"
#include "store/CapturePicture.h"
#include "views/ViewsLog.h"

#include <QMutex>
#include <QQuickTextureFactory>
#include <QRunnable>
#include <QSet>
#include <QUrlQuery>
#include <QWaitCondition>

#include <algorithm>
#include <vector>

namespace glintmere {

// Decoders lent to one request at a time, one per segment: a request for a frame
// waits for the decoder already reading that segment rather than sending a second
// decoder to seek through it. The viewer asks for neighbouring frames together, and
// the one decoder reaches each by decoding on, or finds it among the frames it kept;
// two decoders would each decode the same frames from the key frame.
class CaptureDecoderPool
{
public:
    std::unique_ptr<CaptureDecoder> take(const QUrl &location)
    {
        const auto frame = CaptureLocations::segmentFrameOf(location);
        QMutexLocker locker(&m_mutex);
        m_dropReturned = false;
        if (frame) {
            while (m_busySegments.contains(frame->file))
                m_returned.wait(&m_mutex);
            m_busySegments.insert(frame->file);
            for (auto it = m_idle.begin(); it != m_idle.end(); ++it) {
                if ((*it)->openSegment() == frame->file)
                    return lend(it);
            }
        }
        // Otherwise one that holds no segment, else the one given back longest ago.
        for (auto it = m_idle.begin(); it != m_idle.end(); ++it) {
            if ((*it)->openSegment().isEmpty())
                return lend(it);
        }
        if (!m_idle.empty())
            return lend(m_idle.begin());
        return std::make_unique<CaptureDecoder>();
    }

    void give(std::unique_ptr<CaptureDecoder> decoder, const QUrl &location)
    {
        Idle closing;
        {
            QMutexLocker locker(&m_mutex);
            if (const auto frame = CaptureLocations::segmentFrameOf(location))
                m_busySegments.remove(frame->file);
            if (!m_dropReturned) {
                m_idle.push_back(std::move(decoder));
                closing = closeOlderSegments();
            }
            m_returned.wakeAll();
        }
        // Closed here, outside the lock: FFmpeg takes a while to let a decoder go.
    }

    // How many segments the idle decoders hold open.
    int openSegments() const
    {
        QMutexLocker locker(&m_mutex);
        return int(std::count_if(
            m_idle.cbegin(), m_idle.cend(), [](const auto &decoder) { return !decoder->openSegment().isEmpty(); }));
    }

    // Closes every idle decoder, with the segment frames it keeps, and those still
    // lent out as they come back, until the next request.
    void release()
    {
        Idle idle;
        {
            QMutexLocker locker(&m_mutex);
            idle.swap(m_idle);
            m_dropReturned = true;
        }
    }

private:
    using Idle = std::vector<std::unique_ptr<CaptureDecoder>>;

    // An idle decoder that holds a segment keeps a group of its decoded frames and the
    // decoder's own pictures (50 MB or more at 1080p): the gallery's days, each the
    // last frame of another segment, left four of them. Only the segment used last
    // stays open, the one the viewer steps through; the others are handed back to be
    // closed.
    Idle closeOlderSegments()
    {
        Idle closing;
        bool newestSeen = false;
        for (auto it = m_idle.end(); it != m_idle.begin();) {
            --it;
            if ((*it)->openSegment().isEmpty())
                continue;
            if (!newestSeen) {
                newestSeen = true;
                continue;
            }
            closing.push_back(std::move(*it));
            it = m_idle.erase(it);
        }
        return closing;
    }
    std::unique_ptr<CaptureDecoder> lend(Idle::iterator it)
    {
        auto decoder = std::move(*it);
        m_idle.erase(it);
        return decoder;
    }

    mutable QMutex m_mutex;
    QWaitCondition m_returned;
    QSet<QString> m_busySegments; // segments whose requests are being served
    Idle m_idle; // given back longest ago first
    bool m_dropReturned = false; // released: decoders given back are closed
};

namespace {

const QLatin1String framePrefix("frame=");

class PictureResponse : public QQuickImageResponse, public QRunnable
{
public:
    PictureResponse(std::shared_ptr<CaptureDecoderPool> decoders, QUrl location, QSize requested)
        : m_decoders(std::move(decoders))
        , m_location(std::move(location))
        , m_requested(requested)
    {
        setAutoDelete(false);
    }

    void run() override
    {
        auto decoder = m_decoders->take(m_location);
        auto picture = readCapturePicture(*decoder, m_location, m_requested);
        m_decoders->give(std::move(decoder), m_location);
        if (picture) {
            m_picture = std::move(picture.value());
        } else {
            m_error = picture.error();
            qCWarning(lcViews) << "cannot show" << m_location.toDisplayString() << ":" << m_error;
        }
        emit finished();
    }

    QQuickTextureFactory *textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(m_picture);
    }
    QString errorString() const override { return m_error; }

private:
    std::shared_ptr<CaptureDecoderPool> m_decoders;
    QUrl m_location;
    QSize m_requested;
    QImage m_picture;
    QString m_error;
};

} // namespace

QUrl pictureUrl(const QUrl &location)
{
    if (location.isEmpty() || !location.isLocalFile())
        return location;
    QUrl picture;
    picture.setScheme(QStringLiteral("image"));
    picture.setHost(QString::fromLatin1(CapturePictureProvider::name));
    picture.setPath(location.toLocalFile());
    if (const auto frame = CaptureLocations::segmentFrameOf(location))
        picture.setQuery(framePrefix + QString::number(frame->index));
    return picture;
}

QUrl locationOfPicture(const QString &id)
{
    const QUrl picture(QStringLiteral("image://capture/") + id);
    QUrl location = QUrl::fromLocalFile(picture.path());
    const QString query = picture.query();
    if (query.startsWith(framePrefix))
        location.setFragment(query);
    return location;
}

CapturePictureProvider::CapturePictureProvider()
    : m_decoders(std::make_shared<CaptureDecoderPool>())
{
    // The viewer holds four pictures at once: the shown one and three ahead or behind.
    m_threads.setMaxThreadCount(4);
}

void CapturePictureProvider::releaseDecoders()
{
    m_decoders->release();
}

int CapturePictureProvider::openSegments() const
{
    return m_decoders->openSegments();
}

CapturePictureProvider::~CapturePictureProvider()
{
    m_threads.waitForDone();
}

QQuickImageResponse *CapturePictureProvider::requestImageResponse(const QString &id, const QSize &requestedSize)
{
    auto *response = new PictureResponse(m_decoders, locationOfPicture(id), requestedSize);
    m_threads.start(response);
    return response;
}

} // namespace glintmere
