#pragma once

#include "core/Expected.h"
#include "core/FfmpegHandles.h"

#include <QSize>
#include <QString>

#include <memory>

namespace glintmere {

// The frames of an archive segment are numbered by their presentation time: frame k
// is shown at k / segmentFrameRate seconds.
constexpr int segmentFrameRate = 25;

// Reads the frames of one archive segment in any order. A frame a little ahead of the
// last one read is reached by decoding on; any other by seeking to the key frame
// before it. Not thread-safe: one reader per thread.
class SegmentReader
{
public:
    static Expected<std::unique_ptr<SegmentReader>> open(const QString &path);

    const QString &path() const { return m_path; }
    QSize size() const;

    // Frame `index`, full-range Y'CbCr 4:2:0 as archived. The frame stays valid until
    // the next call.
    Expected<const AVFrame *> frame(int index);
    // The next frame in presentation order after the last one returned (the first
    // when none was), or none at the end: a whole segment read once.
    Expected<const AVFrame *> next();

private:
    SegmentReader() = default;
    Expected<bool> decodeNext();
    int indexOf(const AVFrame *frame) const;
    Expected<bool> seekBefore(int index);

    QString m_path;
    ffmpeg::InputContext m_input;
    ffmpeg::CodecContext m_decoder;
    AVStream *m_stream = nullptr;
    ffmpeg::Packet m_packet = ffmpeg::makePacket();
    ffmpeg::Frame m_frame = ffmpeg::makeFrame();
    bool m_packetPending = false;
    bool m_drained = false;
    int m_lastIndex = -1;
};

} // namespace glintmere
