#pragma once

#include "core/Expected.h"
#include "core/FfmpegHandles.h"
#include "export/VideoSettings.h"

#include <functional>
#include <memory>
#include <optional>

namespace glintmere {

// One video encoder of the export: 8-bit 4:2:0 frames in BT.709 limited range at
// 30 frames per second, parameter sets kept out of band as the QuickTime container
// wants them. Frames carry their frame number as `pts`.
class VideoEncoder
{
public:
    static constexpr int framesPerSecond = 30;
    using PacketSink = std::function<std::optional<QString>(AVPacket *packet)>;

    static Expected<std::unique_ptr<VideoEncoder>> open(const VideoSettings &settings);

    const AVCodecContext *context() const { return m_context.get(); }
    // A frame of the encoder's size and pixel format, with its buffers allocated.
    ffmpeg::Frame makeFrame() const;

    // Encodes `frame` (none: drain the encoder) and hands every packet that becomes
    // ready to `sink`. The error of the encoder or the sink, if any.
    std::optional<QString> encode(const AVFrame *frame, const PacketSink &sink);

private:
    explicit VideoEncoder(ffmpeg::CodecContext context)
        : m_context(std::move(context))
    {
    }
    ffmpeg::CodecContext m_context;
    ffmpeg::Packet m_packet = ffmpeg::makePacket();
};

// Gives `frame` the encoder's size, pixel format and colour description.
void describeFrame(AVFrame *frame, const AVCodecContext *encoder);

} // namespace glintmere
