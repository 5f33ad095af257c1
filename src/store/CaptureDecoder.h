#pragma once

#include "core/Expected.h"
#include "core/TurboJpegHandle.h"

#include <QByteArray>
#include <QSize>
#include <QUrl>

extern "C" {
struct AVFrame;
}

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace glintmere {

// A capture as its JPEG stores it: full-range BT.601 Y, Cb and Cr planes, chroma
// subsampled by 2^shiftX horizontally and 2^shiftY vertically. Grey images have no
// chroma planes.
struct CapturePlanes
{
    int width = 0;
    int height = 0;
    // The capture's own size, larger than the planes' where it was decoded shrunk.
    int fullWidth = 0;
    int fullHeight = 0;
    int chromaShiftX = 0;
    int chromaShiftY = 0;
    bool hasChroma = false;
    int lumaStride = 0;
    int chromaStride = 0;
    std::vector<std::uint8_t> luma;
    std::vector<std::uint8_t> cb;
    std::vector<std::uint8_t> cr;
};

// Three 4:2:0 planes of `width` x `height` pixels that a capture may be decoded
// straight into, such as a video frame's.
struct PlaneTargets
{
    std::uint8_t *planes[3] = {};
    int strides[3] = {};
    int width = 0;
    int height = 0;
};

class SegmentReader;

// The one way to read a capture's pixels: a JPEG file (TurboJPEG, straight into its
// Y'CbCr planes: no upsampling and no conversion to RGB) or a frame of an archive
// segment (full-range 4:2:0, as the JPEG it was made from). One decoder per thread;
// it keeps the last segment open, so stepping through a segment decodes on.
class CaptureDecoder
{
public:
    // The largest picture the export takes: HEVC's largest level (6.2) holds
    // 35,651,584 pixels, which leaves room for three 4K screens side by side.
    static constexpr qint64 maxPixels = 35'651'584;
    static constexpr int maxSide = 16384;

    CaptureDecoder();
    ~CaptureDecoder();

    // The image's size from its header; an error for anything that is not a JPEG
    // image of a size the export can take.
    Expected<QSize> size(const QUrl &location);
    // The capture's planes. A location that is neither is an error that says why.
    // With `atLeast`, a JPEG file is decoded shrunk (by the decompressor's own
    // scaling, far cheaper than the whole picture) to the smallest size no smaller than
    // it in each side it gives (above 0); never larger than the capture.
    Expected<CapturePlanes> decode(const QUrl &location, QSize atLeast = {});
    // A 4:2:0 capture of the targets' size (the usual one) is decoded into them,
    // full-range BT.601 as stored, and nothing is returned; any other capture is
    // decoded as decode() does, the targets untouched. The targets may hold part
    // of a picture after an error.
    Expected<std::optional<CapturePlanes>> decodeInto(const QUrl &location, const PlaneTargets &targets);
    // The segment this decoder holds open, if any.
    QString openSegment() const;

private:
    struct Header
    {
        QByteArray bytes;
        int width = 0;
        int height = 0;
        int subsampling = 0;
        int colorspace = 0;
    };
    Expected<Header> readHeader(const QUrl &location);
    Expected<CapturePlanes> decodePlanes(const Header &header, QSize atLeast = {});
    Expected<CapturePlanes> decodeViaRgb(const Header &header);
    Expected<CapturePlanes> damaged();
    void restart();
    Expected<SegmentReader *> segment(const QString &path);
    Expected<const AVFrame *> segmentFrame(const QUrl &location);

    TurboJpegHandle m_handle;
    std::unique_ptr<SegmentReader> m_segment;
};

} // namespace glintmere
