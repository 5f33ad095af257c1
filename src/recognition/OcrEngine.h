#pragma once

#include "core/Expected.h"
#include "recognition/ReadLine.h"

#include <QRect>

#include <QString>
#include <QStringList>

#include <memory>

struct Pix;

namespace tesseract {
class TessBaseAPI;
}

namespace glintmere {

struct ScreenPanes;

// One loaded Tesseract model. Loading takes a good fraction of a second, so an engine
// is made once and reused; it is not safe for two threads at once.
class OcrEngine
{
public:
    // Loads the models of `languages` ("eng", "eng+deu") from the system's tessdata.
    static Expected<std::unique_ptr<OcrEngine>> load(const QString &languages);
    // The languages whose data the system's tessdata holds (what `tesseract --list-langs`
    // lists), sorted; without "osd", which finds a page's orientation and reads no text.
    static QStringList installedLanguages();
    ~OcrEngine();

    // The text, box and words of every line on `image` (or within `area` of it: the
    // boxes are in the image's coordinates all the same), in the engine's reading order,
    // without the line terminators the engine appends. Lines without any text are left
    // out.
    Expected<QList<ReadLine>> recognizeLines(Pix *image, const QRect &area = {});
    // The lines of one pane of `image`, read alone: the other panes within its bounds
    // are painted over with its background. `Layout::Lines` reads the pane as one block
    // of lines: the page layout analysis loses text in parts a line or two high.
    // `Layout::Cells` finds every word wherever it stands: the page layout analysis
    // drops whole columns of a table's cells.
    enum class Layout { Page, Lines, Cells };
    Expected<QList<ReadLine>> recognizePane(
        Pix *image, const ScreenPanes &panes, int pane, Layout layout = Layout::Page);

private:
    Expected<QList<ReadLine>> recognizeLines(
        Pix *image, const QRect &area, const ScreenPanes *panes, int pane, Layout layout);
    explicit OcrEngine(std::unique_ptr<tesseract::TessBaseAPI> api);
    std::unique_ptr<tesseract::TessBaseAPI> m_api;
};

} // namespace glintmere
