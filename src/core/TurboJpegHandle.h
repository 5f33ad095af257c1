#pragma once

#include <turbojpeg.h>

#include <memory>

namespace glintmere {

// Owners of libjpeg-turbo's handles and buffers, shared by the capture encoder, the
// recogniser's decoder and the export's decoder (and by tests that write JPEGs).
struct TurboJpegDeleter
{
    void operator()(void *handle) const { tjDestroy(handle); }
};
using TurboJpegHandle = std::unique_ptr<void, TurboJpegDeleter>;

struct TurboJpegBufferDeleter
{
    void operator()(unsigned char *buffer) const { tjFree(buffer); }
};
using TurboJpegBuffer = std::unique_ptr<unsigned char, TurboJpegBufferDeleter>;

} // namespace glintmere
