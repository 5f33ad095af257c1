#include "recognition/OcrEngine.h"

#include "recognition/RecognitionImage.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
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

Expected<std::unique_ptr<TextRecognizer>> OcrEngine::load(const QString &languages)
{
    auto cannotLoad = [](const QString &which) {
        return Expected<std::unique_ptr<TextRecognizer>>::failure(QStringLiteral(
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
    return std::unique_ptr<TextRecognizer>(new OcrEngine(std::move(api)));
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

// Screen text is small for the engine (11-13 px type): enlarged by half, it reads
// many more of the numbers and short words right (on recorded screens of real programs,
// 99% of the words rather than 98%, and 99% of the numbers rather than 97.5%), at about a
// quarter more work. Enlarged further, it reads no better. The grey picture costs a
// quarter of the colour one to enlarge and reads as well.
constexpr float readingScale = 1.5f;

PixPtr enlargedForReading(Pix *picture)
{
    PixPtr grey(pixGetDepth(picture) == 8 ? pixClone(picture) : pixConvertTo8(picture, 0));
    if (!grey)
        return {};
    return PixPtr(pixScale(grey.get(), readingScale, readingScale));
}

// A box the engine found on the enlarged picture, in the picture's own coordinates.
QRect boxAt(const tesseract::ResultIterator &iterator, tesseract::PageIteratorLevel level)
{
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!iterator.BoundingBox(level, &left, &top, &right, &bottom))
        return {};
    const auto shrunk = [](int at) { return int(std::floor(float(at) / readingScale)); };
    const auto shrunkUp = [](int at) { return int(std::ceil(float(at) / readingScale)); };
    return QRect(QPoint(shrunk(left), shrunk(top)), QPoint(shrunkUp(right) - 1, shrunkUp(bottom) - 1));
}

QString textAt(const tesseract::ResultIterator &iterator, tesseract::PageIteratorLevel level)
{
    std::unique_ptr<char, TextDeleter> text(iterator.GetUTF8Text(level));
    return text ? QString::fromUtf8(text.get()) : QString();
}

} // namespace

Expected<QList<ReadLine>> OcrEngine::read(Pix *picture, LayoutHint layout)
{
    const PixPtr enlarged = enlargedForReading(picture);
    if (!enlarged)
        return Expected<QList<ReadLine>>::failure(QStringLiteral("no room to enlarge the image for reading"));
    m_api->SetImage(enlarged.get());
    m_api->SetPageSegMode(layout == LayoutHint::Block ? tesseract::PSM_SINGLE_BLOCK
            : layout == LayoutHint::Scattered         ? tesseract::PSM_SPARSE_TEXT
                                                      : tesseract::PSM_AUTO);
    const int status = m_api->Recognize(nullptr);
    QList<ReadLine> lines;
    if (status == 0) {
        std::unique_ptr<tesseract::ResultIterator> at(m_api->GetIterator());
        if (at) {
            do {
                ReadLine line;
                line.line.text = textAt(*at, tesseract::RIL_TEXTLINE);
                line.line.box = boxAt(*at, tesseract::RIL_TEXTLINE);
                // The words, up to the line's last; the iterator ends on it.
                do {
                    line.words << ReadWord {textAt(*at, tesseract::RIL_WORD), boxAt(*at, tesseract::RIL_WORD)};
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
