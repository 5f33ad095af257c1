// libFuzzer target: arbitrary bytes as a capture file through the checks and the
// decoding that come before text recognition. A refusal must say why; what is
// accepted must be a 32-bit image within the recognition limits.
#include "recognition/RecognitionImage.h"

#include <leptonica/allheaders.h>

#include <cstdio>
#include <cstdlib>

using namespace glintmere;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray jpeg = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const Expected<PixPtr> image = decodeJpegForRecognition(jpeg);
    if (!image) {
        if (image.error().isEmpty())
            std::abort(); // a refusal must say why
        return 0;
    }
    Pix *pix = image->get();
    using namespace recognitionLimits;
    const int width = pixGetWidth(pix), height = pixGetHeight(pix);
    if (width < minSide || height < minSide || width > maxSide || height > maxSide || qint64(width) * height > maxPixels
        || pixGetDepth(pix) != 32) {
        std::fprintf(stderr, "accepted an image of %dx%d at %d bits\n", width, height, pixGetDepth(pix));
        std::abort();
    }
    return 0;
}
