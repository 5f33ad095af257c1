#include "recognition/PartReading.h"

#include "recognition/RecognitionImage.h"
#include "recognition/ScreenPanes.h"

#include <leptonica/allheaders.h>

#include <QDebug>

#include <algorithm>
#include <vector>

namespace glintmere {

namespace {

// The median colour of every `step`th pixel of `area` (of those that `counts` takes):
// the background its text stands on. The image is 32 bits a pixel. The fourth byte is
// taken over too: the engine thresholds every byte of a pixel, and a border whose spare
// byte differs from the image's stands out to it as a dark frame that swallows text near
// the edge.
template <typename Counts> l_uint32 medianColour(Pix *image, const QRect &area, int step, Counts counts)
{
    const l_uint32 *data = pixGetData(image);
    const int wordsPerLine = int(pixGetWpl(image));
    std::vector<int> channels[4];
    for (int y = area.top(); y <= area.bottom(); y += step) {
        for (int x = area.left(); x <= area.right(); x += step) {
            if (!counts(x, y))
                continue;
            const l_uint32 pixel = data[std::size_t(y) * std::size_t(wordsPerLine) + std::size_t(x)];
            for (int c = 0; c < 4; ++c)
                channels[c].push_back(int((pixel >> (24 - 8 * c)) & 0xff));
        }
    }
    l_uint32 colour = 0;
    for (int c = 0; c < 4 && !channels[c].empty(); ++c) {
        std::nth_element(channels[c].begin(), channels[c].begin() + channels[c].size() / 2, channels[c].end());
        colour |= l_uint32(channels[c][channels[c].size() / 2]) << (24 - 8 * c);
    }
    return colour;
}

// Room of the part's own background around a cut-out part: the engine finds text
// that touches the edge of its image less reliably.
constexpr int partBorder = 16;

} // namespace

namespace {

Expected<QList<ReadLine>> readCut(
    TextRecognizer &recognizer, Pix *image, const QRect &area, const ScreenPanes *panes, int pane, LayoutHint layout)
{
    // A part of the image is cut out rather than set as the engine's rectangle: the
    // engine copies whatever image it is given, and a part is much smaller.
    PixPtr part;
    int border = 0;
    if (!area.isEmpty()) {
        BOX *box = boxCreate(area.x(), area.y(), area.width(), area.height());
        part.reset(pixClipRectangle(image, box, nullptr));
        boxDestroy(&box);
        if (!part)
            return Expected<QList<ReadLine>>::failure(
                QStringLiteral("the part %1 of the image cannot be cut out").arg(QDebug::toString(area)));
        if (pixGetDepth(part.get()) == 32) {
            // The colour most of the part shows: what its text stands on. (The colour of
            // its edges could be a desktop around a window, which makes the window a
            // picture to the engine rather than a page.)
            const QRect bounds(0, 0, int(pixGetWidth(part.get())), int(pixGetHeight(part.get())));
            const QPoint origin = area.topLeft();
            const auto inPane
                = [&](int x, int y) { return !panes || panes->at(origin.x() + x, origin.y() + y) == pane; };
            const l_uint32 colour = medianColour(part.get(), bounds, 3, inPane);
            // What other panes show within these bounds is painted over: it is read with them.
            if (panes) {
                l_uint32 *data = pixGetData(part.get());
                const int wordsPerLine = int(pixGetWpl(part.get()));
                for (int y = 0; y < bounds.height(); ++y) {
                    for (int x = 0; x < bounds.width(); ++x) {
                        if (!inPane(x, y))
                            data[std::size_t(y) * std::size_t(wordsPerLine) + std::size_t(x)] = colour;
                    }
                }
            }
            part.reset(pixAddBorder(part.get(), partBorder, colour));
            if (!part)
                return Expected<QList<ReadLine>>::failure(QStringLiteral("no room to read a part of the image"));
            border = partBorder;
        }
    }
    Expected<QList<ReadLine>> lines = recognizer.read(part ? part.get() : image, layout);
    if (!lines || !part)
        return lines;
    const QPoint offset = area.topLeft() - QPoint(border, border);
    for (ReadLine &line : lines.value()) {
        line.line.box.translate(offset);
        for (ReadWord &word : line.words)
            word.box.translate(offset);
    }
    return lines;
}

} // namespace

Expected<QList<ReadLine>> readPart(TextRecognizer &recognizer, Pix *image, const QRect &area, LayoutHint layout)
{
    return readCut(recognizer, image, area, nullptr, 0, layout);
}

Expected<QList<ReadLine>> readPane(
    TextRecognizer &recognizer, Pix *image, const ScreenPanes &panes, int pane, LayoutHint layout)
{
    return readCut(recognizer, image, panes.bounds.value(pane), &panes, pane, layout);
}

} // namespace glintmere
