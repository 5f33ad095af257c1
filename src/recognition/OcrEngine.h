#pragma once

#include "core/Expected.h"
#include "recognition/TextRecognizer.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace tesseract {
class TessBaseAPI;
}

namespace glintmere {

// The Tesseract engine: one loaded model. Loading takes a good fraction of a second, so
// an engine is made once and reused; it is not safe for two threads at once.
class OcrEngine final : public TextRecognizer
{
public:
    // Loads the models of `languages` ("eng", "eng+deu") from the system's tessdata.
    static Expected<std::unique_ptr<TextRecognizer>> load(const QString &languages);
    // The languages whose data the system's tessdata holds (what `tesseract --list-langs`
    // lists), sorted; without "osd", which finds a page's orientation and reads no text.
    static QStringList installedLanguages();
    ~OcrEngine() override;

    // Without the line terminators the engine appends. `LayoutHint::Block` reads the
    // picture as one block of lines: the page layout analysis loses text in parts a line
    // or two high. `LayoutHint::Scattered` finds every word wherever it stands: the page
    // layout analysis drops whole columns of a table's cells.
    Expected<QList<ReadLine>> read(Pix *picture, LayoutHint layout) override;

private:
    explicit OcrEngine(std::unique_ptr<tesseract::TessBaseAPI> api);
    std::unique_ptr<tesseract::TessBaseAPI> m_api;
};

} // namespace glintmere
