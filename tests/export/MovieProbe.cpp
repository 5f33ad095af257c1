#include "MovieProbe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include <QFile>

#include <algorithm>
#include <cmath>

namespace {

QString tagText(uint32_t tag)
{
    QString text;
    for (int i = 0; i < 4; ++i)
        text += QChar(char((tag >> (8 * i)) & 0xff));
    return text;
}

// Top-level atoms of a QuickTime file: is "moov" before "mdat"?
bool moovBeforeMdat(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    qint64 offset = 0;
    while (offset + 8 <= file.size()) {
        file.seek(offset);
        const QByteArray header = file.read(16);
        quint64 size
            = (quint8(header[0]) << 24) | (quint8(header[1]) << 16) | (quint8(header[2]) << 8) | quint8(header[3]);
        const QByteArray type = header.mid(4, 4);
        if (size == 1) {
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = (size << 8) | quint8(header[i]);
        }
        if (type == "moov")
            return true;
        if (type == "mdat" || size < 8)
            return false;
        offset += qint64(size);
    }
    return false;
}

} // namespace

MovieProbe MovieProbe::read(const QString &path, const QList<int> &keepFrames)
{
    MovieProbe probe;
    AVFormatContext *input = nullptr;
    if (avformat_open_input(&input, ("file:" + path).toUtf8().constData(), nullptr, nullptr) < 0) {
        probe.error = QStringLiteral("cannot open ") + path;
        return probe;
    }
    avformat_find_stream_info(input, nullptr);
    const AVCodec *codec = nullptr;
    const int index = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 || !codec) {
        probe.error = QStringLiteral("no video stream");
        avformat_close_input(&input);
        return probe;
    }
    AVStream *stream = input->streams[index];
    const AVCodecParameters *par = stream->codecpar;
    probe.codecName = QString::fromUtf8(avcodec_get_name(par->codec_id));
    probe.codecTag = tagText(par->codec_tag);
    probe.width = par->width;
    probe.height = par->height;
    probe.frameRateNum = stream->avg_frame_rate.num;
    probe.frameRateDen = stream->avg_frame_rate.den;
    probe.pixelFormat = QString::fromUtf8(av_get_pix_fmt_name(AVPixelFormat(par->format)));
    probe.colorPrimaries = QString::fromUtf8(av_color_primaries_name(par->color_primaries));
    probe.colorTransfer = QString::fromUtf8(av_color_transfer_name(par->color_trc));
    probe.colorSpace = QString::fromUtf8(av_color_space_name(par->color_space));
    probe.colorRange = QString::fromUtf8(av_color_range_name(par->color_range));
    probe.indexAtFront = moovBeforeMdat(path);

    AVCodecContext *decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, par);
    decoder->pkt_timebase = stream->time_base;
    avcodec_open2(decoder, codec, nullptr);
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    const auto receive = [&] {
        while (avcodec_receive_frame(decoder, frame) == 0) {
            const int number = int(probe.frameSeconds.size());
            probe.frameSeconds << frame->best_effort_timestamp * av_q2d(stream->time_base);
            if (keepFrames.contains(number)) {
                Picture picture {number, frame->width, frame->height, {}, {}, {}};
                for (int row = 0; row < frame->height; ++row)
                    picture.y.append(
                        reinterpret_cast<const char *>(frame->data[0] + row * frame->linesize[0]), frame->width);
                const int chromaWidth = (frame->width + 1) / 2;
                for (int row = 0; row < (frame->height + 1) / 2; ++row) {
                    picture.u.append(
                        reinterpret_cast<const char *>(frame->data[1] + row * frame->linesize[1]), chromaWidth);
                    picture.v.append(
                        reinterpret_cast<const char *>(frame->data[2] + row * frame->linesize[2]), chromaWidth);
                }
                probe.m_pictures << picture;
            }
        }
    };
    while (av_read_frame(input, packet) >= 0) {
        if (packet->stream_index == index)
            avcodec_send_packet(decoder, packet);
        av_packet_unref(packet);
        receive();
    }
    avcodec_send_packet(decoder, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&input);
    return probe;
}

QRgb MovieProbe::pixel(int frame, int x, int y) const
{
    for (const Picture &picture : m_pictures) {
        if (picture.index != frame)
            continue;
        const int chromaWidth = (picture.width + 1) / 2;
        // BT.709, limited range.
        const double luma = (quint8(picture.y[y * picture.width + x]) - 16) / 219.0;
        const double cb = (quint8(picture.u[(y / 2) * chromaWidth + x / 2]) - 128) / 224.0;
        const double cr = (quint8(picture.v[(y / 2) * chromaWidth + x / 2]) - 128) / 224.0;
        const double r = luma + 1.5748 * cr;
        const double g = luma - 0.1873 * cb - 0.4681 * cr;
        const double b = luma + 1.8556 * cb;
        const auto byte = [](double v) { return int(std::clamp(std::lround(v * 255), 0L, 255L)); };
        return qRgb(byte(r), byte(g), byte(b));
    }
    return 0;
}

bool closeColors(QRgb actual, QRgb expected, int tolerance)
{
    return std::abs(qRed(actual) - qRed(expected)) <= tolerance
        && std::abs(qGreen(actual) - qGreen(expected)) <= tolerance
        && std::abs(qBlue(actual) - qBlue(expected)) <= tolerance;
}
