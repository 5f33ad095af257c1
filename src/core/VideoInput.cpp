#include "core/VideoInput.h"

namespace glintmere::ffmpeg {

Expected<VideoInput> openVideoInput(const QString &path, const QString &name, const VideoInputOptions &options)
{
    using Result = Expected<VideoInput>;
    VideoInput video;
    Dictionary formatOptions;
    int status = setOption(formatOptions, "protocol_whitelist", "file");
    if (status < 0)
        return Result::failure(errorText(status));
    AVFormatContext *rawInput = nullptr;
    status = withDictionary(formatOptions, [&](AVDictionary **address) {
        return avformat_open_input(&rawInput, fileUrl(path).constData(), nullptr, address);
    });
    if (status < 0)
        return Result::failure(QStringLiteral("cannot open %1: %2").arg(name, errorText(status)));
    video.input.reset(rawInput);
    if (options.probeStreams) {
        status = avformat_find_stream_info(rawInput, nullptr);
        if (status < 0)
            return Result::failure(QStringLiteral("cannot read %1: %2").arg(name, errorText(status)));
    }

    const AVCodec *codec = nullptr;
    const int streamIndex = av_find_best_stream(rawInput, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (streamIndex < 0 || !codec)
        return Result::failure(QStringLiteral("%1 holds no video this program can read").arg(name));
    video.stream = rawInput->streams[streamIndex];
    video.decoder.reset(avcodec_alloc_context3(codec));
    if (!video.decoder)
        return Result::failure(QStringLiteral("out of memory"));
    status = avcodec_parameters_to_context(video.decoder.get(), video.stream->codecpar);
    if (status < 0)
        return Result::failure(QStringLiteral("cannot decode %1: %2").arg(name, errorText(status)));
    video.decoder->pkt_timebase = video.stream->time_base;
    video.decoder->thread_count = options.threadCount;
    if (options.threadType != 0)
        video.decoder->thread_type = options.threadType;
    status = avcodec_open2(video.decoder.get(), codec, nullptr);
    if (status < 0)
        return Result::failure(QStringLiteral("cannot decode %1: %2").arg(name, errorText(status)));
    return Result(std::move(video));
}

} // namespace glintmere::ffmpeg
