#include "capture/LateRecognition.h"

#include "capture/CaptureLog.h"
#include "capture/Refinery.h"
#include "store/Persistence.h"

namespace glintmere {

namespace {

// Read a few at a time, so that captures marked while this runs are seen soon.
constexpr int batchSize = 8;

} // namespace

int recognizeWaitingCaptures(QSemaphore &recognitionSlots, const std::atomic<bool> &stop)
{
    PersistenceController &store = PersistenceController::shared();
    int recognised = 0;
    while (!stop) {
        const QList<SliceRow> waiting = store.waitingCaptures(batchSize);
        if (waiting.isEmpty())
            break;
        for (const SliceRow &capture : waiting) {
            if (stop || !recognitionSlots.tryAcquire())
                return recognised;
            const QSemaphoreReleaser releaser(recognitionSlots);
            bool fileAtFault = false;
            const auto lines = capture.uri.isLocalFile()
                ? Refinery::shared().recognizeFile(capture.uri.toLocalFile(), Refinery::Sequence::Alone, &fileAtFault)
                : Expected<QList<TextLine>>::failure(
                    QStringLiteral("%1 is not a local file").arg(capture.uri.toDisplayString()));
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
