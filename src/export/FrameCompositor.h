#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include <cstdint>

namespace glintmere {

struct CapturePlanes;

// An opaque colour, each channel from 0 to 1.
struct RgbColor
{
    double red = 0;
    double green = 0;
    double blue = 0;

    static constexpr RgbColor blueColor() { return {0, 0, 1}; }
};

// Fills a 4:2:0 BT.709 limited-range frame with one colour.
void fillFrame(AVFrame *frame, RgbColor color);

// Draws `capture` over `frame` (4:2:0, BT.709 limited range), source over: unscaled,
// its lower-left corner on the frame's lower-left corner. Where the capture is
// smaller the frame shows; what lies outside the frame is cut off. Frame chroma
// samples at the capture's edge mix both, as a 4:2:0 encoder would.
void drawCaptureOverFrame(AVFrame *frame, const CapturePlanes &capture);

// A 4:2:0 capture of the frame's size, decoded straight into the frame's planes
// (CaptureDecoder::decodeInto), is still the JPEG's full-range BT.601: brings it to
// limited-range BT.709 in place, to the values drawCaptureOverFrame would give.
void convertCaptureInPlace(AVFrame *frame);

} // namespace glintmere
