#include "capture/CaptureSequence.h"

#include "capture/CaptureLog.h"
#include "capture/Refinery.h"
#include "store/Persistence.h"

namespace glintmere {

std::optional<RecordedCapture> recordCapture(ScreenSource &source, QSemaphore *recognitionSlots,
                                             UnchangedScreen *unchanged)
{
    std::optional<CaptureResult> capture = takeScreenshot(QString(), source, nullptr, unchanged);
    if (!capture)
        return std::nullopt;

    QStringList lines;
    // When recognition cannot keep up, the picture is still kept: it is saved without
    // its text rather than waiting in a queue that could only grow.
    if (!recognitionSlots) {
        lines = Refinery::shared().recognizeText(capture->location);
    } else if (recognitionSlots->tryAcquire()) {
        const QSemaphoreReleaser releaser(*recognitionSlots);
        lines = Refinery::shared().recognizeText(capture->location);
    } else {
        qCWarning(lcCapture) << "text recognition is behind:" << capture->location.toLocalFile()
                             << "is saved without its text";
    }
    const auto saved = PersistenceController::shared().saveScreenshot(capture->location, capture->time, lines);
    return RecordedCapture {std::move(*capture), std::move(lines), saved ? QString() : saved.error()};
}

} // namespace glintmere
