#include "capture/CaptureSequence.h"

#include "capture/CaptureLog.h"
#include "capture/Refinery.h"
#include "store/Persistence.h"

namespace glintmere {

std::optional<RecordedCapture> recordCapture(
    ScreenSource &source, QSemaphore *recognitionSlots, UnchangedScreen *unchanged)
{
    std::optional<CaptureResult> capture = takeScreenshot(QString(), source, nullptr, unchanged);
    if (!capture)
        return std::nullopt;

    QList<TextLine> lines;
    bool waitingForText = false;
    // When recognition cannot keep up, the capture is saved at once and marked as
    // waiting: its text is read later, when a slot is free, instead of the tick
    // queueing behind the others.
    if (!recognitionSlots) {
        lines = Refinery::shared().recognizeLines(capture->location);
    } else if (recognitionSlots->tryAcquire()) {
        const QSemaphoreReleaser releaser(*recognitionSlots);
        lines = Refinery::shared().recognizeLines(capture->location);
    } else {
        waitingForText = true;
        qCWarning(lcCapture) << "text recognition is behind:" << capture->location.toLocalFile()
                             << "is saved and waits for its text";
    }
    const auto saved
        = PersistenceController::shared().saveCapture(capture->location, capture->time, lines, waitingForText);
    return RecordedCapture {std::move(*capture), lineTexts(lines), saved ? QString() : saved.error(), waitingForText};
}

} // namespace glintmere
