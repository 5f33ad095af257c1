#include "capture/LateRecognition.h"

#include "capture/CaptureLog.h"
#include "capture/Refinery.h"
#include "store/CaptureDecoder.h"
#include "store/CaptureLocations.h"
#include "store/CapturePicture.h"
#include "store/Persistence.h"

namespace glintmere {

namespace {

// Read a few at a time, so that captures marked while this runs are seen soon.
constexpr int batchSize = 8;

// The lines of a capture read whole: its JPEG file, or its frame of an archive segment
// (a rebuilt store's archived captures wait for their text too).
Expected<QList<TextLine>> readCapture(CaptureDecoder &decoder, const QUrl &location, bool &atFault)
{
    if (CaptureLocations::segmentFrameOf(location)) {
        const auto picture = readCapturePicture(decoder, location);
        if (!picture) {
            atFault = true;
            return Expected<QList<TextLine>>::failure(
                QStringLiteral("%1: %2").arg(location.toDisplayString(), picture.error()));
        }
        return Refinery::shared().recognizePicture(picture.value(), &atFault);
    }
    if (!location.isLocalFile()) {
        atFault = true;
        return Expected<QList<TextLine>>::failure(
            QStringLiteral("%1 is not a local file").arg(location.toDisplayString()));
    }
    return Refinery::shared().recognizeFile(location.toLocalFile(), Refinery::Sequence::Alone, &atFault);
}

} // namespace

int recognizeWaitingCaptures(QSemaphore &recognitionSlots, const std::atomic<bool> &stop)
{
    PersistenceController &store = PersistenceController::shared();
    int recognised = 0;
    CaptureDecoder decoder; // keeps a segment open for its next frame
    while (!stop) {
        const QList<SliceRow> waiting = store.waitingCaptures(batchSize);
        if (waiting.isEmpty())
            break;
        for (const SliceRow &capture : waiting) {
            if (stop || !recognitionSlots.tryAcquire())
                return recognised;
            const QSemaphoreReleaser releaser(recognitionSlots);
            bool fileAtFault = false;
            const auto lines = readCapture(decoder, capture.uri, fileAtFault);
            if (!lines && !fileAtFault) {
                // The recogniser itself failed (its data missing?): the captures keep
                // waiting for a later run rather than losing their text.
                qCWarning(lcCapture) << "late text recognition stopped:" << lines.error();
                return recognised;
            }
            if (!lines) {
                // A picture that can never be read would otherwise stay first in line.
                qCWarning(lcCapture) << "capture" << capture.id << "keeps no text:" << lines.error();
            }
            if (!store.saveLateText(capture.id, lines ? lines.value() : QList<TextLine>()))
                return recognised; // the store refuses writes now; the marks stay for later
            ++recognised;
        }
    }
    return recognised;
}

} // namespace glintmere
