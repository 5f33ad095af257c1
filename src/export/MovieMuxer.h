#pragma once

#include "core/Expected.h"
#include "core/FfmpegHandles.h"

#include <memory>
#include <optional>

namespace glintmere {

class VideoEncoder;

// A QuickTime movie with one video track, written under a temporary name and moved
// to its final name by finish(). A muxer dropped before finish() deletes its
// partial file, so a failed run never leaves a broken movie behind.
class MovieMuxer
{
public:
    enum class IndexPlacement { atEnd, atFront };

    static Expected<std::unique_ptr<MovieMuxer>> create(
        const QString &finalPath, const VideoEncoder &encoder, IndexPlacement index);
    ~MovieMuxer();

    // `packet` is timed in the encoder's time base.
    std::optional<QString> write(AVPacket *packet);
    // Writes the index, closes the file and gives it its final name.
    std::optional<QString> finish();

    const QString &finalPath() const { return m_finalPath; }

private:
    MovieMuxer() = default;

    ffmpeg::OutputContext m_context;
    AVStream *m_stream = nullptr;
    AVRational m_packetTimeBase {1, 1};
    QString m_finalPath;
    QString m_partialPath;
    bool m_finished = false;
};

} // namespace glintmere
