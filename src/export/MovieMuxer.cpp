#include "export/MovieMuxer.h"

#include "export/MovieLocations.h"
#include "export/VideoEncoder.h"

#include <QFile>

namespace glintmere {

Expected<std::unique_ptr<MovieMuxer>> MovieMuxer::create(
    const QString &finalPath, const VideoEncoder &encoder, IndexPlacement index)
{
    using Result = Expected<std::unique_ptr<MovieMuxer>>;
    std::unique_ptr<MovieMuxer> muxer(new MovieMuxer);
    muxer->m_finalPath = finalPath;
    muxer->m_partialPath = partialMoviePath(finalPath);
    const QByteArray url = ffmpeg::fileUrl(muxer->m_partialPath);

    AVFormatContext *rawContext = nullptr;
    int status = avformat_alloc_output_context2(&rawContext, nullptr, "mov", url.constData());
    if (status < 0)
        return Result::failure(QStringLiteral("cannot make a QuickTime movie: ") + ffmpeg::errorText(status));
    muxer->m_context.reset(rawContext);

    const AVCodecContext *codec = encoder.context();
    AVStream *stream = avformat_new_stream(rawContext, nullptr);
    if (!stream)
        return Result::failure(QStringLiteral("out of memory"));
    status = avcodec_parameters_from_context(stream->codecpar, codec);
    if (status < 0)
        return Result::failure(ffmpeg::errorText(status));
    // QuickTime plays HEVC only under the "hvc1" tag (parameter sets in the sample
    // description), not the "hev1" that FFmpeg picks by default.
    if (codec->codec_id == AV_CODEC_ID_HEVC)
        stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
    stream->time_base = codec->time_base;
    stream->avg_frame_rate = codec->framerate;
    muxer->m_stream = stream;
    muxer->m_packetTimeBase = codec->time_base;

    status = avio_open2(&rawContext->pb, url.constData(), AVIO_FLAG_WRITE, nullptr, nullptr);
    if (status < 0)
        return Result::failure(
            QStringLiteral("cannot write %1: %2").arg(muxer->m_partialPath, ffmpeg::errorText(status)));

    ffmpeg::Dictionary options;
    // The index in front lets a player start before it has read the whole file;
    // FFmpeg moves it there by rewriting the file once it is complete.
    if (index == IndexPlacement::atFront && (status = ffmpeg::setOption(options, "movflags", "+faststart")) < 0)
        return Result::failure(ffmpeg::errorText(status));
    status = ffmpeg::withDictionary(
        options, [&](AVDictionary **address) { return avformat_write_header(rawContext, address); });
    if (status < 0)
        return Result::failure(
            QStringLiteral("cannot start %1: %2").arg(muxer->m_partialPath, ffmpeg::errorText(status)));
    return Result(std::move(muxer));
}

MovieMuxer::~MovieMuxer()
{
    if (m_finished || !m_context)
        return;
    m_context.reset();
    QFile::remove(m_partialPath);
}

std::optional<QString> MovieMuxer::write(AVPacket *packet)
{
    av_packet_rescale_ts(packet, m_packetTimeBase, m_stream->time_base);
    packet->stream_index = m_stream->index;
    // av_write_frame keeps the packet's data owned by the caller, which lets the
    // background pass write one encoded group many times.
    const int status = av_write_frame(m_context.get(), packet);
    if (status < 0)
        return QStringLiteral("cannot write %1: %2").arg(m_partialPath, ffmpeg::errorText(status));
    return std::nullopt;
}

std::optional<QString> MovieMuxer::finish()
{
    int status = av_write_trailer(m_context.get());
    if (status < 0)
        return QStringLiteral("cannot finish %1: %2").arg(m_partialPath, ffmpeg::errorText(status));
    status = avio_closep(&m_context->pb);
    if (status < 0)
        return QStringLiteral("cannot finish %1: %2").arg(m_partialPath, ffmpeg::errorText(status));
    if (auto error = commitMovie(m_partialPath, m_finalPath))
        return error;
    m_finished = true;
    return std::nullopt;
}

} // namespace glintmere
