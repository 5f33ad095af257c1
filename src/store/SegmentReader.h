#pragma once

#include "core/Expected.h"
#include "core/FfmpegHandles.h"

#include <QSize>
#include <QString>

#include <QList>

#include <deque>
#include <memory>
#include <optional>

namespace glintmere {

// The frames of an archive segment are numbered by their presentation time: frame k
// is shown at k / segmentFrameRate seconds.
constexpr int segmentFrameRate = 25;

// A segment's own metadata: the ids of the captures of its frames, in frame order,
// separated by spaces, and the name of the segment it was encoded again from.
// Segments archived before these were written carry neither.
constexpr const char *segmentCapturesKey = "io.glintmere.captures";
constexpr const char *segmentReplacesKey = "io.glintmere.replaces";

// Reads the frames of one archive segment in any order. A frame ahead of the last one
// decoded, with no key frame between them, is reached by decoding on; any other by
// seeking to the key frame before it. The frames decoded last are kept (references to
// the decoder's pictures, not copies), so that a step back, or a neighbour decoded on
// the way to the frame asked for, costs nothing. Not thread-safe: one reader per
// thread.
class SegmentReader
{
public:
    static Expected<std::unique_ptr<SegmentReader>> open(const QString &path);

    const QString &path() const { return m_path; }
    QSize size() const;
    // The frames the container's index lists.
    int frameCount() const;
    // The capture of each frame as the segment names them, or none when it names none
    // (or not one for each frame).
    std::optional<QList<qint64>> captureIds() const;
    // The segment this one was encoded again from; empty when it says none.
    QString replacedSegment() const;

    // Frame `index`, full-range Y'CbCr 4:2:0 as archived. The frame stays valid until
    // the next call.
    Expected<const AVFrame *> frame(int index);
    // The next frame in presentation order after the last one decoded (the first when
    // none was), or none at the end: a whole segment read once.
    Expected<const AVFrame *> next();
    // How many decoded frames the reader keeps at most.
    int keptFrameLimit() const { return m_keptLimit; }

private:
    struct KeptFrame
    {
        int index = -1;
        ffmpeg::Frame frame;
    };

    SegmentReader() = default;
    Expected<bool> decodeNext();
    int indexOf(const AVFrame *frame) const;
    int indexOfTime(int64_t time) const;
    int64_t timeOf(int index) const;
    // The frame index of the key frame a seek to `index` lands on, or -1 when the
    // segment's index does not say.
    int keyFrameBefore(int index);
    Expected<bool> seekBefore(int index);
    const AVFrame *kept(int index) const;

    QString m_path;
    ffmpeg::InputContext m_input;
    ffmpeg::CodecContext m_decoder;
    AVStream *m_stream = nullptr;
    ffmpeg::Packet m_packet = ffmpeg::makePacket();
    ffmpeg::Frame m_frame = ffmpeg::makeFrame();
    std::deque<KeptFrame> m_kept; // oldest first
    int m_keptLimit = 2;
    bool m_packetPending = false;
    bool m_drained = false;
    int m_lastIndex = -1;
};

} // namespace glintmere
