#include "export/FrameWriter.h"

#include "core/Console.h"
#include "core/SystemLog.h"
#include "export/MovieLocations.h"
#include "export/MovieMuxer.h"
#include "export/VideoEncoder.h"
#include "store/CaptureDecoder.h"

#include <QDir>
#include <QSize>
#include <QThreadPool>

#include <charconv>
#include <vector>

namespace glintmere {

namespace {

// The group encoded once and written again for every 2 frames. Its length weighs
// the first pass against the second: libx265 holds up to four frames of the group
// with their analysis at once, about 25 MB each at 1080p (the export's peak: the
// second pass needs a third of that), while an IDR frame costs the second pass
// about two and a half times a P frame to decode. At 2 the encoder holds two
// frames, 50 MB less than at 8, and a day of 7,200 frames decodes in about 4 s
// more processor time than in groups of 8, beside the capture JPEGs' decoding.
constexpr int groupLength = 2;

QString describeLocation(const QUrl &location)
{
    return location.isLocalFile() ? location.toLocalFile() : location.toString();
}

// The frame size: the first image's, or, if it cannot be read, the first readable
// one's (the unreadable frames show the background).
std::optional<QSize> frameSize(const QList<QUrl> &images)
{
    CaptureDecoder decoder;
    for (qsizetype i = 0; i < images.size(); ++i) {
        const auto size = decoder.size(images[i]);
        if (size)
            return size.value();
        console::line(
            QStringLiteral("Unable to take the frame size from %1: %2").arg(describeLocation(images[i]), size.error()));
    }
    return std::nullopt;
}

// Encodes `length` frames of `picture` as one closed group and keeps its packets.
Expected<std::vector<ffmpeg::Packet>> encodeGroup(VideoEncoder &encoder, AVFrame *picture, int length)
{
    using Result = Expected<std::vector<ffmpeg::Packet>>;
    std::vector<ffmpeg::Packet> packets;
    const auto keep = [&](AVPacket *packet) -> std::optional<QString> {
        ffmpeg::Packet copy(av_packet_clone(packet));
        if (!copy)
            return QStringLiteral("out of memory");
        packets.push_back(std::move(copy));
        return std::nullopt;
    };
    for (int i = 0; i < length; ++i) {
        picture->pts = i;
        if (auto error = encoder.encode(picture, keep))
            return Result::failure(*error);
    }
    if (auto error = encoder.encode(nullptr, keep))
        return Result::failure(*error);
    if (packets.size() != size_t(length))
        return Result::failure(
            QStringLiteral("the encoder gave %1 packets for %2 frames").arg(packets.size()).arg(length));
    return Result(std::move(packets));
}

QString stop(const QString &reason)
{
    const QString line = QStringLiteral("Unable to write the background movie: ") + reason;
    console::line(line);
    return line;
}

std::optional<BackgroundMovieFailure> stopEarly(const QString &reason)
{
    return BackgroundMovieFailure {std::nullopt, stop(reason)};
}

} // namespace

QString decimalWithFraction(double value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    QString number = QString::fromLatin1(text, result.ptr - text);
    if (!number.contains(QLatin1Char('.')) && !number.contains(QLatin1Char('e')) && !number.contains(QLatin1Char('n'))
        && !number.contains(QLatin1Char('i')))
        number += QStringLiteral(".0");
    return number;
}

std::optional<BackgroundMovieFailure> writeBackgroundMovie(
    RgbColor color, const QList<QUrl> &images, MovieCompletion completion)
{
    const qsizetype frameCount = images.size();
    if (frameCount == 0)
        return stopEarly(QStringLiteral("there are no capture images"));
    const auto size = frameSize(images);
    if (!size)
        return stopEarly(QStringLiteral("none of the %1 capture images can be read").arg(frameCount));
    const double width = size->width();
    const double height = size->height();
    console::line(
        QStringLiteral("CIImage width: %1, height: %2").arg(decimalWithFraction(width), decimalWithFraction(height)));

    // 4:2:0 video has whole chroma samples only, so both sides must be even; the
    // extra row and column are background colour, no capture pixel is lost.
    const int frameWidth = int(width) + (int(width) & 1);
    const int frameHeight = int(height) + (int(height) & 1);
    if (frameWidth != int(width) || frameHeight != int(height))
        console::line(QStringLiteral("Frame size %1 x %2 rounded up to %3 x %4: 4:2:0 video needs even sides")
                          .arg(int(width))
                          .arg(int(height))
                          .arg(frameWidth)
                          .arg(frameHeight));

    const auto documents = documentsDirectory();
    if (!documents)
        return BackgroundMovieFailure {
            ConstructionError::invalidURL, stop(QStringLiteral("there is no documents folder to write it in"))};
    const QString moviePath = QDir(*documents).filePath(QLatin1String(backgroundMovieName));
    removeOldMovie(moviePath);

    VideoSettings settings = backgroundVideoSettings(groupLength, std::min(frameWidth, frameHeight));
    settings.height = frameHeight;
    settings.width = frameWidth;
    console::line(QStringLiteral("assistant video settings: ") + settings.description());

    auto encoder = VideoEncoder::open(settings);
    if (!encoder)
        return stopEarly(encoder.error());
    // The one picture of the pass, made once and encoded as one group.
    ffmpeg::Frame picture = encoder.value()->makeFrame();
    if (!picture)
        return stopEarly(QStringLiteral("out of memory"));
    fillFrame(picture.get(), color);

    // Every frame is the same picture, so one encoded group, written again with the
    // times of each following group, gives the same movie as encoding every frame.
    const int encodedLength = int(std::min<qsizetype>(frameCount, groupLength));
    auto group = encodeGroup(*encoder.value(), picture.get(), encodedLength);
    if (!group)
        return stopEarly(group.error());
    auto muxer = MovieMuxer::create(moviePath, *encoder.value(), MovieMuxer::IndexPlacement::atEnd);
    if (!muxer)
        return stopEarly(muxer.error());
    ffmpeg::Packet packet = ffmpeg::makePacket();
    for (qsizetype frame = 0; frame < frameCount; ++frame) {
        const qsizetype groupStart = frame - frame % encodedLength;
        const AVPacket *source = group.value()[size_t(frame % encodedLength)].get();
        if (!packet || av_packet_ref(packet.get(), source) < 0)
            return stopEarly(QStringLiteral("out of memory"));
        packet->pts = source->pts + groupStart;
        packet->dts = source->dts + groupStart;
        const auto error = muxer.value()->write(packet.get());
        av_packet_unref(packet.get());
        if (error)
            return stopEarly(*error);
    }

    // The index is written off the calling thread, as a movie writer finishes its
    // file; the completion runs there too.
    std::shared_ptr<MovieMuxer> finishing(std::move(muxer.value()));
    QThreadPool::globalInstance()->start([finishing, completion = std::move(completion)] {
        if (auto error = finishing->finish()) {
            completion(Expected<QUrl>::failure(stop(*error)));
            return;
        }
        const QUrl location = QUrl::fromLocalFile(finishing->finalPath());
        completion(Expected<QUrl>(location));
        SystemLog::defaultLog().info("Finished video location: %s", location.toString());
    });
    return std::nullopt;
}

} // namespace glintmere
