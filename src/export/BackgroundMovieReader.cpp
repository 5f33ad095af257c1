#include "export/BackgroundMovieReader.h"

namespace glintmere {

Expected<std::unique_ptr<BackgroundMovieReader>> BackgroundMovieReader::open(const QString &path)
{
    using Result = Expected<std::unique_ptr<BackgroundMovieReader>>;
    std::unique_ptr<BackgroundMovieReader> reader(new BackgroundMovieReader);

    ffmpeg::Dictionary options;
    // A movie may name other files or network sources; this one may only be itself.
    int status = ffmpeg::setOption(options, "protocol_whitelist", "file");
    if (status < 0)
        return Result::failure(ffmpeg::errorText(status));
    AVFormatContext *rawInput = nullptr;
    status = ffmpeg::withDictionary(options, [&](AVDictionary **address) {
        return avformat_open_input(&rawInput, ffmpeg::fileUrl(path).constData(), nullptr, address);
    });
    if (status < 0)
        return Result::failure(QStringLiteral("cannot open %1: %2").arg(path, ffmpeg::errorText(status)));
    reader->m_input.reset(rawInput);
    status = avformat_find_stream_info(rawInput, nullptr);
    if (status < 0)
        return Result::failure(QStringLiteral("cannot read %1: %2").arg(path, ffmpeg::errorText(status)));

    const AVCodec *codec = nullptr;
    const int streamIndex = av_find_best_stream(rawInput, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (streamIndex < 0 || !codec)
        return Result::failure(QStringLiteral("%1 holds no video the decoder can read").arg(path));
    reader->m_stream = rawInput->streams[streamIndex];
    reader->m_decoder.reset(avcodec_alloc_context3(codec));
    if (!reader->m_decoder)
        return Result::failure(QStringLiteral("out of memory"));
    avcodec_parameters_to_context(reader->m_decoder.get(), reader->m_stream->codecpar);
    reader->m_decoder->pkt_timebase = reader->m_stream->time_base;
    // Flat background frames decode in a moment; one thread leaves the cores to
    // the final encoder.
    reader->m_decoder->thread_count = 1;
    status = avcodec_open2(reader->m_decoder.get(), codec, nullptr);
    if (status < 0)
        return Result::failure(QStringLiteral("cannot decode %1: %2").arg(path, ffmpeg::errorText(status)));
    if (!reader->m_packet)
        return Result::failure(QStringLiteral("out of memory"));
    return Result(std::move(reader));
}

Expected<bool> BackgroundMovieReader::next(AVFrame *frame)
{
    for (;;) {
        int status = avcodec_receive_frame(m_decoder.get(), frame);
        if (status == 0)
            return true;
        if (status == AVERROR_EOF)
            return false;
        if (status != AVERROR(EAGAIN))
            return Expected<bool>::failure(
                QStringLiteral("the background movie is damaged: ") + ffmpeg::errorText(status));
        if (m_drained)
            return false;

        status = av_read_frame(m_input.get(), m_packet.get());
        if (status == AVERROR_EOF) {
            m_drained = true;
            avcodec_send_packet(m_decoder.get(), nullptr);
            continue;
        }
        if (status < 0)
            return Expected<bool>::failure(
                QStringLiteral("cannot read the background movie: ") + ffmpeg::errorText(status));
        if (m_packet->stream_index == m_stream->index)
            status = avcodec_send_packet(m_decoder.get(), m_packet.get());
        av_packet_unref(m_packet.get());
        if (status < 0 && status != AVERROR(EAGAIN))
            return Expected<bool>::failure(
                QStringLiteral("the background movie is damaged: ") + ffmpeg::errorText(status));
    }
}

} // namespace glintmere
