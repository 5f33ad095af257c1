#include "export/BackgroundMovieReader.h"

#include "core/VideoInput.h"

namespace glintmere {

Expected<std::unique_ptr<BackgroundMovieReader>> BackgroundMovieReader::open(const QString &path)
{
    using Result = Expected<std::unique_ptr<BackgroundMovieReader>>;
    std::unique_ptr<BackgroundMovieReader> reader(new BackgroundMovieReader);

    // Flat background frames decode in a moment; one thread leaves the cores to
    // the final encoder.
    auto video = ffmpeg::openVideoInput(path, path, {.threadCount = 1});
    if (!video)
        return Result::failure(video.error());
    reader->m_input = std::move(video->input);
    reader->m_stream = video->stream;
    reader->m_decoder = std::move(video->decoder);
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
