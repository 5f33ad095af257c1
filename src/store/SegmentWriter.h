#pragma once

#include "core/Expected.h"
#include "core/FfmpegHandles.h"
#include "store/CaptureDecoder.h"

#include <QSize>
#include <QString>

#include <memory>

namespace glintmere {

// How the archive encodes: HEVC (libx265) tuned for screens of text.
struct SegmentEncoding
{
    QString preset = QStringLiteral("medium");
    // 28 rather than 30: at 30 OCR found fewer words on the frames than on a JPEG
    // re-encoded at quality 80 (94.3% against 94.7% on office-morning); at 28 more
    // (95.3%), for 28 KiB a capture instead of 24.
    int crf = 28;
    // A frame is reached by decoding from the key frame before it: at most this many.
    int keyFrameInterval = 15;
    // Frames the rate control looks ahead. With no B-frames and no scene cuts to
    // place it only feeds the QP tree; on the recorded sessions 5 instead of the
    // preset's 20 took about a tenth less CPU for the same size.
    int lookahead = 5;
    // Further x265 parameters ("key=value:key=value").
    QString extraParameters;
};

// Writes one archive segment: full-range 4:2:0 captures of one size, in order, as an
// HEVC track of an MP4 file (frame k at k / segmentFrameRate s), so that any player
// opens it too. The file is written where it is told (a partial name); finish()
// writes the index and syncs it to disk. A writer dropped before then deletes it.
// The file names the capture of each frame and the segment it replaces, if any
// (see SegmentReader::captureIds), so that a store can be rebuilt from it.
class SegmentWriter
{
public:
    // `replacedSegment`: the name of the segment this one is encoded again from.
    static Expected<std::unique_ptr<SegmentWriter>> create(
        const QString &path, QSize size, const SegmentEncoding &encoding = {}, const QString &replacedSegment = {});
    ~SegmentWriter();

    // Adds the next frame, the picture of capture `captureId`; `planes` must be 4:2:0
    // of the segment's size.
    Expected<bool> add(const CapturePlanes &planes, qint64 captureId);
    // Drains the encoder, writes the index, closes and syncs the file.
    Expected<bool> finish();
    int frameCount() const { return m_frames; }

private:
    SegmentWriter() = default;
    Expected<bool> encode(const AVFrame *frame);

    QString m_path;
    ffmpeg::OutputContext m_output;
    ffmpeg::CodecContext m_encoder;
    AVStream *m_stream = nullptr;
    ffmpeg::Frame m_frame = ffmpeg::makeFrame();
    ffmpeg::Packet m_packet = ffmpeg::makePacket();
    int m_frames = 0;
    QByteArray m_captureIds; // of the frames added, separated by spaces
    QString m_replacedSegment;
    int64_t m_packets = 0;
    bool m_finished = false;
};

} // namespace glintmere
