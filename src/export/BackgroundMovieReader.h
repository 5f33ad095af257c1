#pragma once

#include "core/Expected.h"
#include "core/FfmpegHandles.h"

#include <QString>

#include <memory>
#include <optional>

namespace glintmere {

// Decodes the frames of the background movie one by one, in presentation order.
class BackgroundMovieReader
{
public:
    static Expected<std::unique_ptr<BackgroundMovieReader>> open(const QString &path);

    int width() const { return m_decoder->width; }
    int height() const { return m_decoder->height; }
    AVRational timeBase() const { return m_stream->time_base; }

    // The next frame into `frame`; false at the end of the movie. An error when the
    // file is damaged.
    Expected<bool> next(AVFrame *frame);

private:
    BackgroundMovieReader() = default;

    ffmpeg::InputContext m_input;
    ffmpeg::CodecContext m_decoder;
    AVStream *m_stream = nullptr;
    ffmpeg::Packet m_packet = ffmpeg::makePacket();
    bool m_drained = false;
};

} // namespace glintmere
