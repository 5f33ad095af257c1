#pragma once

#include "core/FfmpegHandles.h"

#include <memory>

namespace glintmere {

// Frames for an encoder, of its size, pixel format and colour description. A
// frame's picture goes back to the pool when its last reference lets go (the
// encoder copies a frame in and drops it), so a long export reuses a few pictures
// instead of allocating and faulting in a new one for every frame. Thread-safe.
class FramePool
{
public:
    // `encoder` outlives the pool.
    explicit FramePool(const AVCodecContext *encoder);

    // A frame with its picture; none when out of memory. Its pixels are whatever
    // the picture held last.
    ffmpeg::Frame take();

private:
    struct PoolDeleter
    {
        void operator()(AVBufferPool *pool) const { av_buffer_pool_uninit(&pool); }
    };

    const AVCodecContext *m_encoder;
    std::unique_ptr<AVBufferPool, PoolDeleter> m_pool;
};

} // namespace glintmere
