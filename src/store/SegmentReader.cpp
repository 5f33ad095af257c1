#include "store/SegmentReader.h"

#include "core/VideoInput.h"

#include <algorithm>

namespace glintmere {

namespace {

// Without an index that places the key frames, decoding on is taken to be cheaper
// than seeking while the frame wanted lies within this many frames of the last one:
// the segments' key frames are no further apart.
constexpr int decodeOnLimit = 16;
// Decoded frames kept for going back: a group of pictures of a 1080p screen (3 MiB a
// frame), fewer of larger ones.
constexpr qint64 keptFrameBytes = 48 * 1024 * 1024;
constexpr int maxKeptFrames = 16;

} // namespace

Expected<std::unique_ptr<SegmentReader>> SegmentReader::open(const QString &path)
{
    using Result = Expected<std::unique_ptr<SegmentReader>>;
    std::unique_ptr<SegmentReader> reader(new SegmentReader);
    reader->m_path = path;
    if (!reader->m_packet || !reader->m_frame)
        return Result::failure(QStringLiteral("out of memory"));

    // The MP4 header names the codec, the size and its parameter sets: probing the
    // stream (which decodes its first pictures with a decoder of its own) adds
    // nothing the decoder does not find itself. Slice threads (the encoder writes
    // wavefront rows) cut the time to one picture; frame threads would only delay it.
    auto video = ffmpeg::openVideoInput(path, QStringLiteral("the segment %1").arg(path),
        {.probeStreams = false, .threadCount = 2, .threadType = FF_THREAD_SLICE});
    if (!video)
        return Result::failure(video.error());
    reader->m_input = std::move(video->input);
    reader->m_stream = video->stream;
    reader->m_decoder = std::move(video->decoder);
    const qint64 frameBytes = qMax<qint64>(1, qint64(reader->size().width()) * reader->size().height() * 3 / 2);
    reader->m_keptLimit = int(std::clamp<qint64>(keptFrameBytes / frameBytes, 2, maxKeptFrames));
    return Result(std::move(reader));
}

QSize SegmentReader::size() const
{
    return QSize(m_stream->codecpar->width, m_stream->codecpar->height);
}

int SegmentReader::frameCount() const
{
    return m_stream->nb_frames > 0 ? int(m_stream->nb_frames) : 0;
}

std::optional<QList<qint64>> SegmentReader::captureIds() const
{
    const AVDictionaryEntry *entry = av_dict_get(m_input->metadata, segmentCapturesKey, nullptr, 0);
    if (!entry)
        return std::nullopt;
    QList<qint64> ids;
    for (const QByteArray &word : QByteArray(entry->value).split(' ')) {
        bool ok = false;
        ids << word.toLongLong(&ok);
        if (!ok)
            return std::nullopt;
    }
    if (ids.size() != frameCount())
        return std::nullopt;
    return ids;
}

QString SegmentReader::replacedSegment() const
{
    const AVDictionaryEntry *entry = av_dict_get(m_input->metadata, segmentReplacesKey, nullptr, 0);
    return entry ? QString::fromUtf8(entry->value) : QString();
}

int SegmentReader::indexOfTime(int64_t time) const
{
    const int64_t start = m_stream->start_time != AV_NOPTS_VALUE ? m_stream->start_time : 0;
    return int(av_rescale_q_rnd(time - start, m_stream->time_base, AVRational {1, segmentFrameRate},
        AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX)));
}

int64_t SegmentReader::timeOf(int index) const
{
    const int64_t start = m_stream->start_time != AV_NOPTS_VALUE ? m_stream->start_time : 0;
    return start + av_rescale_q(index, AVRational {1, segmentFrameRate}, m_stream->time_base);
}

int SegmentReader::indexOf(const AVFrame *frame) const
{
    const int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    return pts == AV_NOPTS_VALUE ? -1 : indexOfTime(pts);
}

int SegmentReader::keyFrameBefore(int index)
{
    // The entries a seek goes by: the container's samples, key frames marked.
    const AVIndexEntry *entry = avformat_index_get_entry_from_timestamp(m_stream, timeOf(index), AVSEEK_FLAG_BACKWARD);
    return entry ? indexOfTime(entry->timestamp) : -1;
}

const AVFrame *SegmentReader::kept(int index) const
{
    for (const KeptFrame &frame : m_kept) {
        if (frame.index == index)
            return frame.frame.get();
    }
    return nullptr;
}

Expected<bool> SegmentReader::seekBefore(int index)
{
    const int status = av_seek_frame(m_input.get(), m_stream->index, timeOf(index), AVSEEK_FLAG_BACKWARD);
    if (status < 0)
        return Expected<bool>::failure(
            QStringLiteral("cannot seek in the segment %1: %2").arg(m_path, ffmpeg::errorText(status)));
    avcodec_flush_buffers(m_decoder.get());
    av_packet_unref(m_packet.get());
    m_packetPending = false;
    m_drained = false;
    m_lastIndex = -1;
    return true;
}

Expected<bool> SegmentReader::decodeNext()
{
    for (;;) {
        int status = avcodec_receive_frame(m_decoder.get(), m_frame.get());
        if (status == 0) {
            m_lastIndex = indexOf(m_frame.get());
            KeptFrame decoded {m_lastIndex, ffmpeg::makeFrame()};
            if (!decoded.frame)
                return Expected<bool>::failure(QStringLiteral("out of memory"));
            av_frame_move_ref(decoded.frame.get(), m_frame.get());
            m_kept.push_back(std::move(decoded));
            while (m_kept.size() > size_t(m_keptLimit))
                m_kept.pop_front();
            return true;
        }
        if (status == AVERROR_EOF)
            return false;
        if (status != AVERROR(EAGAIN))
            return Expected<bool>::failure(
                QStringLiteral("the segment %1 is damaged: %2").arg(m_path, ffmpeg::errorText(status)));
        if (m_drained)
            return false;
        if (!m_packetPending) {
            status = av_read_frame(m_input.get(), m_packet.get());
            if (status == AVERROR_EOF) {
                m_drained = true;
                avcodec_send_packet(m_decoder.get(), nullptr);
                continue;
            }
            if (status < 0)
                return Expected<bool>::failure(
                    QStringLiteral("cannot read the segment %1: %2").arg(m_path, ffmpeg::errorText(status)));
            if (m_packet->stream_index != m_stream->index) {
                av_packet_unref(m_packet.get());
                continue;
            }
            m_packetPending = true;
        }
        status = avcodec_send_packet(m_decoder.get(), m_packet.get());
        if (status == AVERROR(EAGAIN))
            continue; // the decoder has frames to give first; the packet waits
        av_packet_unref(m_packet.get());
        m_packetPending = false;
        if (status < 0)
            return Expected<bool>::failure(
                QStringLiteral("the segment %1 is damaged: %2").arg(m_path, ffmpeg::errorText(status)));
    }
}

Expected<const AVFrame *> SegmentReader::frame(int index)
{
    using Result = Expected<const AVFrame *>;
    const auto missing
        = [&] { return Result::failure(QStringLiteral("the segment %1 has no frame %2").arg(m_path).arg(index)); };
    if (index < 0)
        return missing();
    if (const AVFrame *frame = kept(index))
        return Result(frame);
    // Decoding on from where the decoder stands, unless a seek lands on a key frame
    // past it and so skips frames.
    const int key = keyFrameBefore(index);
    const bool decodeOn = m_lastIndex >= 0 && !m_drained && index > m_lastIndex
        && (key >= 0 ? key <= m_lastIndex : index - m_lastIndex <= decodeOnLimit);
    if (!decodeOn) {
        const auto sought = seekBefore(index);
        if (!sought)
            return Result::failure(sought.error());
    }
    for (;;) {
        const auto decoded = decodeNext();
        if (!decoded)
            return Result::failure(decoded.error());
        if (!decoded.value())
            return missing();
        if (m_lastIndex == index)
            return Result(m_kept.back().frame.get());
        if (m_lastIndex > index)
            return missing();
    }
}

Expected<const AVFrame *> SegmentReader::next()
{
    using Result = Expected<const AVFrame *>;
    const auto decoded = decodeNext();
    if (!decoded)
        return Result::failure(decoded.error());
    return Result(decoded.value() ? m_kept.back().frame.get() : nullptr);
}

} // namespace glintmere
