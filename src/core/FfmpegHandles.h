#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <QString>

#include <memory>

// Owning handles for FFmpeg objects (the export's movies, the archive's segments),
// so that every early return releases what was made before it.
namespace glintmere::ffmpeg {

struct InputContextDeleter
{
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
using InputContext = std::unique_ptr<AVFormatContext, InputContextDeleter>;

struct OutputContextDeleter
{
    void operator()(AVFormatContext *context) const
    {
        if (!(context->oformat->flags & AVFMT_NOFILE))
            avio_closep(&context->pb);
        avformat_free_context(context);
    }
};
using OutputContext = std::unique_ptr<AVFormatContext, OutputContextDeleter>;

struct CodecContextDeleter
{
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;

struct FrameDeleter
{
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

struct PacketDeleter
{
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;

struct DictionaryDeleter
{
    void operator()(AVDictionary *dictionary) const { av_dict_free(&dictionary); }
};
using Dictionary = std::unique_ptr<AVDictionary, DictionaryDeleter>;

// FFmpeg's calls take a dictionary by address and may replace it (with the entries
// they did not use); `call` gets that address while `dictionary` keeps ownership.
template <typename Call> auto withDictionary(Dictionary &dictionary, Call call)
{
    AVDictionary *raw = dictionary.release();
    auto result = call(&raw);
    dictionary.reset(raw);
    return result;
}

inline int setOption(Dictionary &dictionary, const char *key, const char *value)
{
    return withDictionary(dictionary, [&](AVDictionary **address) { return av_dict_set(address, key, value, 0); });
}

struct ScaleContextDeleter
{
    void operator()(SwsContext *context) const { sws_freeContext(context); }
};
using ScaleContext = std::unique_ptr<SwsContext, ScaleContextDeleter>;

inline Frame makeFrame()
{
    return Frame(av_frame_alloc());
}
inline Packet makePacket()
{
    return Packet(av_packet_alloc());
}

// FFmpeg's text for an error code.
inline QString errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// FFmpeg reads a name with a colon as "protocol:rest"; the explicit file protocol
// keeps any local path, whatever its characters, a plain file.
inline QByteArray fileUrl(const QString &path)
{
    return "file:" + path.toUtf8();
}

} // namespace glintmere::ffmpeg
