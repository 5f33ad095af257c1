// libFuzzer target: arbitrary bytes as a capture file through the export's decoder
// and the compositing of the decoded planes onto a movie frame. One decoder serves
// every input, as one serves a whole day, so a damaged file is followed by the next
// input on the same decoder.
#include "core/FfmpegHandles.h"
#include "export/FrameCompositor.h"
#include "store/CaptureDecoder.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace glintmere;
using glintmere::ffmpeg::Frame;
using glintmere::ffmpeg::makeFrame;

namespace {

struct DecoderState
{
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("capture.jpg"));
    CaptureDecoder decoder;
};

DecoderState *state = nullptr;

[[noreturn]] void fail(const char *what, const CapturePlanes &planes)
{
    std::fprintf(stderr, "%s (%dx%d, chroma shift %d,%d, strides %d,%d)\n", what, planes.width, planes.height,
        planes.chromaShiftX, planes.chromaShiftY, planes.lumaStride, planes.chromaStride);
    std::abort();
}

// The planes must hold every sample the compositor may read.
void checkPlanes(const CapturePlanes &planes)
{
    if (planes.width <= 0 || planes.height <= 0 || planes.lumaStride < planes.width
        || planes.luma.size() < size_t(planes.lumaStride) * planes.height)
        fail("luma plane too small", planes);
    if (!planes.hasChroma)
        return;
    const int chromaWidth = (planes.width + (1 << planes.chromaShiftX) - 1) >> planes.chromaShiftX;
    const int chromaHeight = (planes.height + (1 << planes.chromaShiftY) - 1) >> planes.chromaShiftY;
    const size_t chromaSize = size_t(planes.chromaStride) * chromaHeight;
    if (planes.chromaStride < chromaWidth || planes.cb.size() < chromaSize || planes.cr.size() < chromaSize)
        fail("chroma planes too small", planes);
}

void compose(const CapturePlanes &planes, int width, int height)
{
    Frame frame = makeFrame();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        std::abort();
    fillFrame(frame.get(), RgbColor::blueColor());
    drawCaptureOverFrame(frame.get(), planes);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    state = new DecoderState;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    {
        QFile file(state->path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            std::abort();
    }
    const QUrl location = QUrl::fromLocalFile(state->path);
    const Expected<QSize> header = state->decoder.size(location);
    const Expected<CapturePlanes> planes = state->decoder.decode(location);
    if (!planes)
        return 0;
    if (!header || header->width() != planes->width || header->height() != planes->height)
        fail("the header and the decoded picture disagree", planes.value());
    checkPlanes(planes.value());

    // Onto a frame as the export makes it for this capture (even sides, 4:2:0), and
    // onto a small one, as when a day's first capture was smaller.
    compose(planes.value(), (planes->width + 1) & ~1, (planes->height + 1) & ~1);
    compose(planes.value(), 64, 48);
    return 0;
}
