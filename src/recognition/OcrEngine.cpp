#include "recognition/OcrEngine.h"

#include "recognition/RecognitionImage.h"
#include "recognition/ScreenPanes.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <QDebug>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace glintmere {

namespace {

struct TextDeleter
{
    void operator()(char *text) const { delete[] text; }
};

// Tesseract reports its guesses ("Estimating resolution as 96") and warnings through
// a process-wide debug file, and Leptonica, which it calls, prints the errors it meets
// on standard error (a text line touching the edge of a cut-out part gives "Error in
// boxClipToRectangle" at every tick, for the journal to keep). Both are recovered inside
// the engine; failures reach us as return values, so the console is spared. The
// settings are global, hence set once, before the first engine exists.
void silenceEngineChatter(tesseract::TessBaseAPI &api)
{
    static std::once_flag once;
    std::call_once(once, [&api] {
        api.SetVariable("debug_file", "/dev/null");
        setMsgSeverity(L_SEVERITY_NONE);
    });
}

} // namespace

OcrEngine::OcrEngine(std::unique_ptr<tesseract::TessBaseAPI> api)
    : m_api(std::move(api))
{
}

OcrEngine::~OcrEngine() = default;

Expected<std::unique_ptr<OcrEngine>> OcrEngine::load(const QString &languages)
{
    auto cannotLoad = [](const QString &which) {
        return Expected<std::unique_ptr<OcrEngine>>::failure(QStringLiteral(
            "the text recognition data for \"%1\" cannot be loaded (is its tesseract-ocr package installed?)")
                                                                 .arg(which));
    };
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    silenceEngineChatter(*api);
    // A null data path lets Tesseract use TESSDATA_PREFIX or the system's tessdata.
    if (api->Init(nullptr, languages.toUtf8().constData(), tesseract::OEM_DEFAULT) != 0)
        return cannotLoad(languages);
    // Tesseract goes on with the languages it could load and drops the others quietly.
    std::vector<std::string> loaded;
    api->GetLoadedLanguagesAsVector(&loaded);
    QStringList missing;
    for (const QString &wanted : languages.split(QLatin1Char('+'))) {
        if (std::find(loaded.begin(), loaded.end(), wanted.toStdString()) == loaded.end())
            missing.append(wanted);
    }
    if (!missing.isEmpty())
        return cannotLoad(missing.join(QLatin1Char('+')));
    // The library's default reads the image as one block of text; a screen has columns,
    // menus and panels, so run the full layout analysis, as the tesseract tool does.
    api->SetPageSegMode(tesseract::PSM_AUTO);
    return std::unique_ptr<OcrEngine>(new OcrEngine(std::move(api)));
}

QStringList OcrEngine::installedLanguages()
{
    tesseract::TessBaseAPI api;
    silenceEngineChatter(api);
    // The engine finds its data folder as it loads: a name no data file carries finds
    // the folder in a few milliseconds and loads no model (and fails, as it should).
    api.Init(nullptr, "-", tesseract::OEM_DEFAULT);
    std::vector<std::string> available;
    api.GetAvailableLanguagesAsVector(&available);
    QStringList languages;
    for (const std::string &name : available) {
        const QString language = QString::fromStdString(name);
        if (language != QLatin1String("osd"))
            languages << language;
    }
    languages.sort();
    return languages;
}

namespace {

QRect boxAt(const tesseract::ResultIterator &iterator, tesseract::PageIteratorLevel level, const QPoint &offset)
{
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!iterator.BoundingBox(level, &left, &top, &right, &bottom))
        return {};
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)).translated(offset);
}

QString textAt(const tesseract::ResultIterator &iterator, tesseract::PageIteratorLevel level)
{
    std::unique_ptr<char, TextDeleter> text(iterator.GetUTF8Text(level));
    return text ? QString::fromUtf8(text.get()) : QString();
}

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

Expected<QList<ReadLine>> OcrEngine::recognizeLines(Pix *image, const QRect &area)
{
    return recognizeLines(image, area, nullptr, 0, Layout::Page);
}

Expected<QList<ReadLine>> OcrEngine::recognizePane(Pix *image, const ScreenPanes &panes, int pane, Layout layout)
{
    return recognizeLines(image, panes.bounds.value(pane), &panes, pane, layout);
}

Expected<QList<ReadLine>> OcrEngine::recognizeLines(
    Pix *image, const QRect &area, const ScreenPanes *panes, int pane, Layout layout)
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
    m_api->SetImage(part ? part.get() : image);
    const QPoint offset = part ? area.topLeft() - QPoint(border, border) : QPoint();
    m_api->SetPageSegMode(layout == Layout::Lines ? tesseract::PSM_SINGLE_BLOCK
            : layout == Layout::Cells             ? tesseract::PSM_SPARSE_TEXT
                                                  : tesseract::PSM_AUTO);
    const int status = m_api->Recognize(nullptr);
    QList<ReadLine> lines;
    if (status == 0) {
        std::unique_ptr<tesseract::ResultIterator> at(m_api->GetIterator());
        if (at) {
            do {
                ReadLine line;
                line.line.text = textAt(*at, tesseract::RIL_TEXTLINE);
                line.line.box = boxAt(*at, tesseract::RIL_TEXTLINE, offset);
                // The words, up to the line's last; the iterator ends on it.
                do {
                    line.words << ReadWord {textAt(*at, tesseract::RIL_WORD), boxAt(*at, tesseract::RIL_WORD, offset)};
                } while (!at->IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD)
                    && at->Next(tesseract::RIL_WORD));
                // The engine ends every line with "\n", and the last line of a
                // paragraph with a second one.
                while (line.line.text.endsWith(QLatin1Char('\n')))
                    line.line.text.chop(1);
                // A frame or a rule can come back as a "line" of spaces: no text to keep.
                if (line.line.text.trimmed().isEmpty())
                    continue;
                // Words are only of use where they make up the line exactly.
                if (lineOfWords(line.words).line.text != line.line.text)
                    line.words.clear();
                lines.append(line);
            } while (at->Next(tesseract::RIL_TEXTLINE));
        }
    }
    // Frees the page's image and results but keeps the loaded model for the next call.
    m_api->Clear();
    if (status != 0)
        return Expected<QList<ReadLine>>::failure(QStringLiteral("the text recognition engine failed on the image"));
    return lines;
}

} // namespace glintmere
