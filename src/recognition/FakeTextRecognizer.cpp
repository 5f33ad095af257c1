#include "recognition/FakeTextRecognizer.h"

#include <leptonica/allheaders.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace glintmere {

namespace {

// Brightness steps between ink and the background.
constexpr int inkContrast = 48;

int brightness(l_uint32 pixel)
{
    const int red = int((pixel >> 24) & 0xff), green = int((pixel >> 16) & 0xff), blue = int((pixel >> 8) & 0xff);
    return (red * 2 + green * 5 + blue) / 8;
}

} // namespace

Expected<std::unique_ptr<TextRecognizer>> FakeTextRecognizer::load(const QString &)
{
    return std::unique_ptr<TextRecognizer>(new FakeTextRecognizer);
}

Expected<QList<ReadLine>> FakeTextRecognizer::read(Pix *picture, LayoutHint)
{
    if (!picture || pixGetDepth(picture) != 32)
        return Expected<QList<ReadLine>>::failure(QStringLiteral("the picture is not a 32-bit image"));
    const int width = int(pixGetWidth(picture)), height = int(pixGetHeight(picture));
    const l_uint32 *data = pixGetData(picture);
    const std::size_t wordsPerLine = pixGetWpl(picture);
    const int background = brightness(data[0]);
    std::vector<std::uint8_t> ink(std::size_t(width) * std::size_t(height));
    std::vector<bool> rowHasInk(std::size_t(height), false);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool isInk = std::abs(brightness(data[std::size_t(y) * wordsPerLine + std::size_t(x)]) - background)
                >= inkContrast;
            ink[std::size_t(y) * std::size_t(width) + std::size_t(x)] = isInk;
            if (isInk)
                rowHasInk[std::size_t(y)] = true;
        }
    }
    QList<ReadLine> lines;
    for (int top = 0; top < height;) {
        if (!rowHasInk[std::size_t(top)]) {
            ++top;
            continue;
        }
        int bottom = top;
        while (bottom + 1 < height && rowHasInk[std::size_t(bottom) + 1])
            ++bottom;
        const int gap = std::max(2, (bottom - top + 1) / 2);
        const auto columnHasInk = [&](int x) {
            for (int y = top; y <= bottom; ++y) {
                if (ink[std::size_t(y) * std::size_t(width) + std::size_t(x)])
                    return true;
            }
            return false;
        };
        QList<ReadWord> words;
        for (int left = 0; left < width;) {
            if (!columnHasInk(left)) {
                ++left;
                continue;
            }
            int right = left, blank = 0;
            for (int x = left + 1; x < width && blank < gap; ++x) {
                if (columnHasInk(x)) {
                    right = x;
                    blank = 0;
                } else {
                    ++blank;
                }
            }
            // FNV-1a over the word's ink, row by row from its own corner.
            std::uint32_t hash = 2166136261u;
            for (int y = top; y <= bottom; ++y) {
                for (int x = left; x <= right; ++x) {
                    hash ^= ink[std::size_t(y) * std::size_t(width) + std::size_t(x)];
                    hash *= 16777619u;
                }
                hash ^= 0xff;
                hash *= 16777619u;
            }
            words << ReadWord {QStringLiteral("w%1").arg(hash, 8, 16, QLatin1Char('0')),
                QRect(QPoint(left, top), QPoint(right, bottom))};
            left = right + 1;
        }
        lines << lineOfWords(words);
        top = bottom + 1;
    }
    return lines;
}

} // namespace glintmere
