#include "recognition/RecognizerChoice.h"

#include "recognition/FakeTextRecognizer.h"
#include "recognition/OcrEngine.h"

#include <QLoggingCategory>

namespace glintmere {

Q_DECLARE_LOGGING_CATEGORY(lcOcr)

TextRecognizerLoader chosenTextRecognizer()
{
    const QString name = qEnvironmentVariable("GLINTMERE_TEXT_RECOGNIZER");
    if (name == QLatin1String("fake"))
        return &FakeTextRecognizer::load;
    if (!name.isEmpty() && name != QLatin1String("tesseract"))
        qCWarning(lcOcr) << "GLINTMERE_TEXT_RECOGNIZER" << name
                         << "is not a text recognizer (tesseract, fake); reading with tesseract";
    return &OcrEngine::load;
}

} // namespace glintmere
