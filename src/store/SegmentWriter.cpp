#include "store/SegmentWriter.h"

#include "core/PrivateFiles.h"

#include "store/SegmentReader.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace glintmere {

namespace {

Expected<bool> failed(const QString &what, int status)
{
    return Expected<bool>::failure(what + QStringLiteral(": ") + ffmpeg::errorText(status));
}

bool syncFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

} // namespace

Expected<std::unique_ptr<SegmentWriter>> SegmentWriter::create(
    const QString &path, QSize size, const SegmentEncoding &encoding, const QString &replacedSegment)
{
    using Result = Expected<std::unique_ptr<SegmentWriter>>;
    std::unique_ptr<SegmentWriter> writer(new SegmentWriter);
    writer->m_path = path;
    writer->m_replacedSegment = replacedSegment;
    if (!writer->m_frame || !writer->m_packet)
        return Result::failure(QStringLiteral("out of memory"));
    if (size.isEmpty() || size.width() % 2 != 0 || size.height() % 2 != 0)
        return Result::failure(
            QStringLiteral("a segment cannot be %1 x %2 pixels").arg(size.width()).arg(size.height()));

    const AVCodec *codec = avcodec_find_encoder_by_name("libx265");
    if (!codec)
        return Result::failure(QStringLiteral("this FFmpeg has no libx265 encoder"));
    writer->m_encoder.reset(avcodec_alloc_context3(codec));
    AVCodecContext *encoder = writer->m_encoder.get();
    if (!encoder)
        return Result::failure(QStringLiteral("out of memory"));
    encoder->width = size.width();
    encoder->height = size.height();
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    // The captures' own colours: full-range BT.601, kept as they are.
    encoder->color_range = AVCOL_RANGE_JPEG;
    encoder->colorspace = AVCOL_SPC_BT470BG;
    encoder->color_primaries = AVCOL_PRI_BT709;
    encoder->color_trc = AVCOL_TRC_IEC61966_2_1;
    encoder->time_base = AVRational {1, segmentFrameRate};
    encoder->framerate = AVRational {segmentFrameRate, 1};
    encoder->gop_size = encoding.keyFrameInterval;
    encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Archiving runs in the background at the lowest priority: one thread.
    encoder->thread_count = 1;

    ffmpeg::Dictionary options;
    ffmpeg::setOption(options, "preset", encoding.preset.toUtf8().constData());
    ffmpeg::setOption(options, "crf", QByteArray::number(encoding.crf).constData());
    // Closed groups of a fixed length with no scene cuts: a frame never needs more
    // than the group before it is decoded, and every group starts at a key frame.
    // No B-frames: packets come out in frame order, so that their times are the
    // frame numbers (this libx265 wrapper leaves some packets' times unset or wild).
    QByteArray parameters = "log-level=error:pools=1:frame-threads=1:scenecut=0:open-gop=0:bframes=0:rc-lookahead="
        + QByteArray::number(encoding.lookahead) + ":keyint=" + QByteArray::number(encoding.keyFrameInterval)
        + ":min-keyint=" + QByteArray::number(encoding.keyFrameInterval);
    if (!encoding.extraParameters.isEmpty())
        parameters += ':' + encoding.extraParameters.toUtf8();
    ffmpeg::setOption(options, "x265-params", parameters.constData());
    int status = ffmpeg::withDictionary(
        options, [&](AVDictionary **address) { return avcodec_open2(encoder, codec, address); });
    if (status < 0)
        return Result::failure(QStringLiteral("cannot start the HEVC encoder: ") + ffmpeg::errorText(status));

    AVFormatContext *rawOutput = nullptr;
    status = avformat_alloc_output_context2(&rawOutput, nullptr, "mp4", nullptr);
    if (status < 0 || !rawOutput)
        return Result::failure(QStringLiteral("cannot make an MP4 file: ") + ffmpeg::errorText(status));
    writer->m_output.reset(rawOutput);
    writer->m_stream = avformat_new_stream(rawOutput, nullptr);
    if (!writer->m_stream)
        return Result::failure(QStringLiteral("out of memory"));
    avcodec_parameters_from_context(writer->m_stream->codecpar, encoder);
    // 'hvc1': parameter sets in the sample description, as players expect.
    writer->m_stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
    writer->m_stream->time_base = encoder->time_base;
    // FFmpeg would create the file with the umask's rights; it opens ours instead.
    if (const QString problem = createPrivate(path); !problem.isEmpty())
        return Result::failure(problem);
    status = avio_open(&rawOutput->pb, ffmpeg::fileUrl(path).constData(), AVIO_FLAG_WRITE);
    if (status < 0)
        return Result::failure(QStringLiteral("cannot write %1: %2").arg(path, ffmpeg::errorText(status)));
    // Keys of our own ("mdta" entries) for what a rebuild reads back; finish() sets them.
    ffmpeg::Dictionary muxerOptions;
    ffmpeg::setOption(muxerOptions, "movflags", "use_metadata_tags");
    status = ffmpeg::withDictionary(
        muxerOptions, [&](AVDictionary **address) { return avformat_write_header(rawOutput, address); });
    if (status < 0)
        return Result::failure(QStringLiteral("cannot write %1: %2").arg(path, ffmpeg::errorText(status)));

    AVFrame *frame = writer->m_frame.get();
    frame->width = size.width();
    frame->height = size.height();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->color_range = AVCOL_RANGE_JPEG;
    frame->colorspace = AVCOL_SPC_BT470BG;
    status = av_frame_get_buffer(frame, 0);
    if (status < 0)
        return Result::failure(QStringLiteral("out of memory"));
    return Result(std::move(writer));
}

SegmentWriter::~SegmentWriter()
{
    if (!m_finished && !m_path.isEmpty()) {
        m_output.reset();
        QFile::remove(m_path);
    }
}

Expected<bool> SegmentWriter::encode(const AVFrame *frame)
{
    int status = avcodec_send_frame(m_encoder.get(), frame);
    if (status < 0)
        return failed(QStringLiteral("the HEVC encoder failed"), status);
    for (;;) {
        status = avcodec_receive_packet(m_encoder.get(), m_packet.get());
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
            return true;
        if (status < 0)
            return failed(QStringLiteral("the HEVC encoder failed"), status);
        m_packet->pts = m_packet->dts = m_packets++;
        // Each frame lasts one tick: the container's edit list ends after the last
        // frame's duration, and a frame without one would fall outside it.
        m_packet->duration = 1;
        av_packet_rescale_ts(m_packet.get(), m_encoder->time_base, m_stream->time_base);
        m_packet->stream_index = m_stream->index;
        status = av_interleaved_write_frame(m_output.get(), m_packet.get());
        if (status < 0)
            return failed(QStringLiteral("cannot write %1").arg(m_path), status);
    }
}

Expected<bool> SegmentWriter::add(const CapturePlanes &planes, qint64 captureId)
{
    AVFrame *frame = m_frame.get();
    if (planes.width != frame->width || planes.height != frame->height || !planes.hasChroma || planes.chromaShiftX != 1
        || planes.chromaShiftY != 1)
        return Expected<bool>::failure(QStringLiteral("a frame of a segment must be 4:2:0 of its size"));
    const int status = av_frame_make_writable(frame);
    if (status < 0)
        return failed(QStringLiteral("out of memory"), status);
    const auto copy
        = [](const std::vector<std::uint8_t> &from, int fromStride, uint8_t *to, int toStride, int width, int rows) {
              for (int row = 0; row < rows; ++row)
                  std::copy_n(from.data() + qsizetype(row) * fromStride, width, to + qsizetype(row) * toStride);
          };
    copy(planes.luma, planes.lumaStride, frame->data[0], frame->linesize[0], frame->width, frame->height);
    copy(planes.cb, planes.chromaStride, frame->data[1], frame->linesize[1], frame->width / 2, frame->height / 2);
    copy(planes.cr, planes.chromaStride, frame->data[2], frame->linesize[2], frame->width / 2, frame->height / 2);
    frame->pts = m_frames;
    const auto encoded = encode(frame);
    if (encoded) {
        ++m_frames;
        if (!m_captureIds.isEmpty())
            m_captureIds += ' ';
        m_captureIds += QByteArray::number(captureId);
    }
    return encoded;
}

Expected<bool> SegmentWriter::finish()
{
    const auto drained = encode(nullptr);
    if (!drained)
        return drained;
    // The MP4 muxer writes the metadata with the index, at the trailer.
    av_dict_set(&m_output->metadata, segmentCapturesKey, m_captureIds.constData(), 0);
    if (!m_replacedSegment.isEmpty())
        av_dict_set(&m_output->metadata, segmentReplacesKey, m_replacedSegment.toUtf8().constData(), 0);
    int status = av_write_trailer(m_output.get());
    if (status < 0)
        return failed(QStringLiteral("cannot write %1").arg(m_path), status);
    status = avio_closep(&m_output->pb);
    if (status < 0)
        return failed(QStringLiteral("cannot write %1").arg(m_path), status);
    m_output.reset();
    if (!syncFile(m_path))
        return Expected<bool>::failure(
            QStringLiteral("cannot sync %1 to disk: %2").arg(m_path, qt_error_string(errno)));
    m_finished = true;
    return true;
}

} // namespace glintmere
