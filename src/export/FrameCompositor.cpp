#include "export/FrameCompositor.h"

#include "store/CaptureDecoder.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace glintmere {

namespace {

// The output is BT.709 in limited range, what players assume for HD video; JPEG
// stores full-range BT.601. Both are linear in Y'CbCr, so the change is one 3 x 3
// matrix, applied through tables.
struct LinearYuv
{
    double y, u, v; // y in [0, 1], u and v in [-0.5, 0.5]
};

constexpr double kr709 = 0.2126, kb709 = 0.0722;

LinearYuv rgbToBt709(double r, double g, double b)
{
    const double y = kr709 * r + (1 - kr709 - kb709) * g + kb709 * b;
    return {y, (b - y) / (2 * (1 - kb709)), (r - y) / (2 * (1 - kr709))};
}

LinearYuv jpegToBt709(const LinearYuv &in)
{
    const double r = in.y + 1.402 * in.v;
    const double g = in.y - 0.344136 * in.u - 0.714136 * in.v;
    const double b = in.y + 1.772 * in.u;
    return rgbToBt709(r, g, b);
}

std::uint8_t toByte(double value)
{
    return std::uint8_t(std::clamp(std::lround(value), 0L, 255L));
}

struct Bt709Samples
{
    std::uint8_t y, cb, cr;
};

Bt709Samples limitedRange(const LinearYuv &yuv)
{
    return {toByte(16 + 219 * yuv.y), toByte(128 + 224 * yuv.u), toByte(128 + 224 * yuv.v)};
}

// Fixed-point tables, 16 fraction bits: output = sum of one entry per input sample.
struct ConversionTables
{
    std::array<int, 256> lumaFromY {}, lumaFromCb {}, lumaFromCr {};
    std::array<int, 256> cbFromCb {}, cbFromCr {}, crFromCb {}, crFromCr {};

    ConversionTables()
    {
        constexpr double one = 65536.0;
        const LinearYuv fromY = jpegToBt709({1, 0, 0});
        const LinearYuv fromU = jpegToBt709({0, 1, 0});
        const LinearYuv fromV = jpegToBt709({0, 0, 1});
        for (int i = 0; i < 256; ++i) {
            const double y = i / 255.0;
            const double c = (i - 128) / 255.0;
            // Offsets and rounding ride on the first table of each output.
            lumaFromY[i] = int(std::lround((16 + 219 * fromY.y * y) * one + one / 2));
            lumaFromCb[i] = int(std::lround(219 * fromU.y * c * one));
            lumaFromCr[i] = int(std::lround(219 * fromV.y * c * one));
            cbFromCb[i] = int(std::lround((128 + 224 * fromU.u * c) * one + one / 2));
            cbFromCr[i] = int(std::lround(224 * fromV.u * c * one));
            crFromCb[i] = int(std::lround(224 * fromU.v * c * one));
            crFromCr[i] = int(std::lround((128 + 224 * fromV.v * c) * one + one / 2));
        }
    }
};

const ConversionTables &tables()
{
    static const ConversionTables instance;
    return instance;
}

inline std::uint8_t clampFixed(int value)
{
    return std::uint8_t(std::clamp(value >> 16, 0, 255));
}

} // namespace

void convertCaptureInPlace(AVFrame *frame)
{
    const ConversionTables &t = tables();
    const int chromaWidth = frame->width / 2;
    const ptrdiff_t lumaStride = frame->linesize[0];
    // Each chroma sample and the 2 x 2 luma samples it covers: the luma samples need
    // the chroma as stored, so it is converted last.
    for (int chromaRow = 0; chromaRow < frame->height / 2; ++chromaRow) {
        std::uint8_t *top = frame->data[0] + 2 * chromaRow * lumaStride;
        std::uint8_t *bottom = top + lumaStride;
        std::uint8_t *cbRow = frame->data[1] + ptrdiff_t(chromaRow) * frame->linesize[1];
        std::uint8_t *crRow = frame->data[2] + ptrdiff_t(chromaRow) * frame->linesize[2];
        for (int column = 0; column < chromaWidth; ++column) {
            const std::uint8_t cb = cbRow[column];
            const std::uint8_t cr = crRow[column];
            const int fromChroma = t.lumaFromCb[cb] + t.lumaFromCr[cr];
            const int x = 2 * column;
            top[x] = clampFixed(t.lumaFromY[top[x]] + fromChroma);
            top[x + 1] = clampFixed(t.lumaFromY[top[x + 1]] + fromChroma);
            bottom[x] = clampFixed(t.lumaFromY[bottom[x]] + fromChroma);
            bottom[x + 1] = clampFixed(t.lumaFromY[bottom[x + 1]] + fromChroma);
            cbRow[column] = clampFixed(t.cbFromCb[cb] + t.cbFromCr[cr]);
            crRow[column] = clampFixed(t.crFromCb[cb] + t.crFromCr[cr]);
        }
    }
}

void fillFrame(AVFrame *frame, RgbColor color)
{
    const Bt709Samples samples = limitedRange(rgbToBt709(color.red, color.green, color.blue));
    const int chromaWidth = (frame->width + 1) / 2;
    const int chromaHeight = (frame->height + 1) / 2;
    for (int row = 0; row < frame->height; ++row)
        std::fill_n(frame->data[0] + ptrdiff_t(row) * frame->linesize[0], frame->width, samples.y);
    for (int row = 0; row < chromaHeight; ++row) {
        std::fill_n(frame->data[1] + ptrdiff_t(row) * frame->linesize[1], chromaWidth, samples.cb);
        std::fill_n(frame->data[2] + ptrdiff_t(row) * frame->linesize[2], chromaWidth, samples.cr);
    }
}

void drawCaptureOverFrame(AVFrame *frame, const CapturePlanes &capture)
{
    const ConversionTables &t = tables();
    const int frameWidth = frame->width;
    const int frameHeight = frame->height;
    // Lower-left anchoring: capture row r lands on frame row r + offset.
    const int offset = frameHeight - capture.height;
    const int firstRow = std::max(0, offset);
    const int coveredWidth = std::min(frameWidth, capture.width);
    if (coveredWidth <= 0 || firstRow >= frameHeight)
        return;

    const auto chromaAt = [&](int x, int y, std::uint8_t &cb, std::uint8_t &cr) {
        if (!capture.hasChroma) {
            cb = cr = 128;
            return;
        }
        const size_t index = size_t(y >> capture.chromaShiftY) * capture.chromaStride + (x >> capture.chromaShiftX);
        cb = capture.cb[index];
        cr = capture.cr[index];
    };

    for (int row = firstRow; row < frameHeight; ++row) {
        const int sourceRow = row - offset;
        const std::uint8_t *source = capture.luma.data() + size_t(sourceRow) * capture.lumaStride;
        std::uint8_t *target = frame->data[0] + ptrdiff_t(row) * frame->linesize[0];
        for (int x = 0; x < coveredWidth; ++x) {
            std::uint8_t cb, cr;
            chromaAt(x, sourceRow, cb, cr);
            target[x] = clampFixed(t.lumaFromY[source[x]] + t.lumaFromCb[cb] + t.lumaFromCr[cr]);
        }
    }

    // Each frame chroma sample is the mean over its (up to) 2 x 2 pixels, each
    // pixel taking the capture's colour where covered and the frame's elsewhere.
    const int firstChromaRow = firstRow / 2;
    const int chromaRows = (frameHeight + 1) / 2;
    const int chromaColumns = (coveredWidth + 1) / 2;
    for (int chromaRow = firstChromaRow; chromaRow < chromaRows; ++chromaRow) {
        std::uint8_t *targetCb = frame->data[1] + ptrdiff_t(chromaRow) * frame->linesize[1];
        std::uint8_t *targetCr = frame->data[2] + ptrdiff_t(chromaRow) * frame->linesize[2];
        for (int column = 0; column < chromaColumns; ++column) {
            int sumCb = 0, sumCr = 0, pixels = 0;
            for (int dy = 0; dy < 2; ++dy) {
                const int row = 2 * chromaRow + dy;
                if (row >= frameHeight)
                    continue;
                for (int dx = 0; dx < 2; ++dx) {
                    const int x = 2 * column + dx;
                    if (x >= frameWidth)
                        continue;
                    ++pixels;
                    if (row < firstRow || x >= coveredWidth) {
                        sumCb += targetCb[column] << 16;
                        sumCr += targetCr[column] << 16;
                        continue;
                    }
                    std::uint8_t cb, cr;
                    chromaAt(x, row - offset, cb, cr);
                    sumCb += t.cbFromCb[cb] + t.cbFromCr[cr] - (1 << 15);
                    sumCr += t.crFromCb[cb] + t.crFromCr[cr] - (1 << 15);
                }
            }
            const int half = pixels << 15;
            targetCb[column] = std::uint8_t(std::clamp((sumCb + half) / (pixels << 16), 0, 255));
            targetCr[column] = std::uint8_t(std::clamp((sumCr + half) / (pixels << 16), 0, 255));
        }
    }
}

} // namespace glintmere
