#pragma once

#include "core/FfmpegHandles.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace glintmere {

// Hands composed frames from the compositing thread to the encoding thread. Holds
// a few frames at most, so memory stays the same whatever the length of the movie.
class FrameQueue
{
public:
    explicit FrameQueue(size_t capacity)
        : m_capacity(capacity)
    {
    }

    // Waits for room; false once the consumer has stopped taking frames.
    bool push(ffmpeg::Frame frame)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_frames.size() < m_capacity || m_stopped; });
        if (m_stopped)
            return false;
        m_frames.push_back(std::move(frame));
        m_changed.notify_all();
        return true;
    }

    // Producer: no more frames will come.
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
    }

    // Consumer: takes no more frames; a waiting producer gives up.
    void stop()
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_frames.clear();
        m_changed.notify_all();
    }

    // Waits for the next frame; none once the producer has closed and all is taken.
    std::optional<ffmpeg::Frame> pop()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return !m_frames.empty() || m_closed; });
        if (m_frames.empty())
            return std::nullopt;
        ffmpeg::Frame frame = std::move(m_frames.front());
        m_frames.pop_front();
        m_changed.notify_all();
        return frame;
    }

private:
    const size_t m_capacity;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<ffmpeg::Frame> m_frames;
    bool m_closed = false;
    bool m_stopped = false;
};

} // namespace glintmere
