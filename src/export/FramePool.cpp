#include "export/FramePool.h"

#include "export/VideoEncoder.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace glintmere {

namespace {

// Rows start on 64-byte boundaries, as the encoders' vector code prefers.
constexpr int rowAlignment = 64;

} // namespace

FramePool::FramePool(const AVCodecContext *encoder)
    : m_encoder(encoder)
{
    const int size = av_image_get_buffer_size(encoder->pix_fmt, encoder->width, encoder->height, rowAlignment);
    // Padding past the last row, which vector code may read.
    if (size > 0)
        m_pool.reset(av_buffer_pool_init(size_t(size) + AV_INPUT_BUFFER_PADDING_SIZE, av_buffer_alloc));
}

ffmpeg::Frame FramePool::take()
{
    if (!m_pool)
        return {};
    ffmpeg::Frame frame = ffmpeg::makeFrame();
    if (!frame)
        return frame;
    frame->buf[0] = av_buffer_pool_get(m_pool.get());
    if (!frame->buf[0])
        return {};
    describeFrame(frame.get(), m_encoder);
    if (av_image_fill_arrays(frame->data, frame->linesize, frame->buf[0]->data, m_encoder->pix_fmt, m_encoder->width,
            m_encoder->height, rowAlignment)
        < 0)
        return {};
    return frame;
}

} // namespace glintmere
