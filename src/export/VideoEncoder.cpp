#include "export/VideoEncoder.h"

namespace glintmere {

Expected<std::unique_ptr<VideoEncoder>> VideoEncoder::open(const VideoSettings &settings)
{
    using Result = Expected<std::unique_ptr<VideoEncoder>>;
    // The encoders report their settings and statistics at info level on standard
    // error for every movie; warnings and errors still show.
    av_log_set_level(AV_LOG_WARNING);
    const AVCodec *codec = avcodec_find_encoder_by_name(settings.encoder.toUtf8().constData());
    if (!codec)
        return Result::failure(QStringLiteral("the encoder %1 is not available").arg(settings.encoder));
    ffmpeg::CodecContext context(avcodec_alloc_context3(codec));
    if (!context)
        return Result::failure(QStringLiteral("out of memory"));

    context->width = settings.width;
    context->height = settings.height;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->time_base = AVRational {1, framesPerSecond};
    context->framerate = AVRational {framesPerSecond, 1};
    context->sample_aspect_ratio = AVRational {1, 1};
    // Written into the stream and the container, so that every player shows the
    // same colours instead of guessing a matrix from the frame size.
    context->color_primaries = AVCOL_PRI_BT709;
    context->color_trc = AVCOL_TRC_BT709;
    context->colorspace = AVCOL_SPC_BT709;
    context->color_range = AVCOL_RANGE_MPEG;
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    ffmpeg::Dictionary options;
    for (const auto &[key, value] : settings.compression) {
        if (ffmpeg::setOption(options, key.toUtf8().constData(), value.toUtf8().constData()) < 0)
            return Result::failure(QStringLiteral("out of memory"));
    }
    const int status = ffmpeg::withDictionary(
        options, [&](AVDictionary **address) { return avcodec_open2(context.get(), codec, address); });
    if (status < 0)
        return Result::failure(QStringLiteral("the encoder %1 refused %2x%3: %4")
                                   .arg(settings.encoder)
                                   .arg(settings.width)
                                   .arg(settings.height)
                                   .arg(ffmpeg::errorText(status)));
    return Result(std::unique_ptr<VideoEncoder>(new VideoEncoder(std::move(context))));
}

void describeFrame(AVFrame *frame, const AVCodecContext *encoder)
{
    frame->format = encoder->pix_fmt;
    frame->width = encoder->width;
    frame->height = encoder->height;
    frame->color_primaries = encoder->color_primaries;
    frame->color_trc = encoder->color_trc;
    frame->colorspace = encoder->colorspace;
    frame->color_range = encoder->color_range;
}

ffmpeg::Frame VideoEncoder::makeFrame() const
{
    ffmpeg::Frame frame = ffmpeg::makeFrame();
    if (!frame)
        return frame;
    describeFrame(frame.get(), m_context.get());
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        frame.reset();
    return frame;
}

std::optional<QString> VideoEncoder::encode(const AVFrame *frame, const PacketSink &sink)
{
    int status = avcodec_send_frame(m_context.get(), frame);
    if (status < 0)
        return QStringLiteral("the encoder failed: ") + ffmpeg::errorText(status);
    for (;;) {
        status = avcodec_receive_packet(m_context.get(), m_packet.get());
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
            return std::nullopt;
        if (status < 0)
            return QStringLiteral("the encoder failed: ") + ffmpeg::errorText(status);
        auto error = sink(m_packet.get());
        av_packet_unref(m_packet.get());
        if (error)
            return error;
    }
}

} // namespace glintmere
