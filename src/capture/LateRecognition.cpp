#include "capture/LateRecognition.h"

#include "capture/CaptureLog.h"
#include "capture/CaptureRedaction.h"
#include "capture/ExclusionSettings.h"
#include "capture/RecentExcludedTitles.h"
#include "capture/TitleLeaks.h"
#include "recognition/RecognitionTurns.h"
#include "recognition/Refinery.h"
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
Expected<QList<ReadLine>> readCapture(
    Refinery &recognizer, CaptureDecoder &decoder, const QUrl &location, bool &atFault)
{
    if (CaptureLocations::segmentFrameOf(location)) {
        const auto picture = readCapturePicture(decoder, location);
        if (!picture) {
            atFault = true;
            return Expected<QList<ReadLine>>::failure(
                QStringLiteral("%1: %2").arg(location.toDisplayString(), picture.error()));
        }
        return recognizer.recognizePicture(picture.value(), &atFault);
    }
    if (!location.isLocalFile()) {
        atFault = true;
        return Expected<QList<ReadLine>>::failure(
            QStringLiteral("%1 is not a local file").arg(location.toDisplayString()));
    }
    return recognizer.readFile(location.toLocalFile(), Refinery::Sequence::Alone, &atFault);
}

} // namespace

int recognizeWaitingCaptures(const CaptureRoad &road, RecognitionTurns &turns, const std::atomic<bool> &stop,
    const RecentExcludedTitles *excludedTitles, QString *recognitionError)
{
    if (recognitionError)
        recognitionError->clear();
    const auto turn = turns.tryLate();
    if (!turn)
        return 0;
    PersistenceController &store = *road.store;
    int recognised = 0;
    CaptureDecoder decoder; // keeps a segment open for its next frame
    while (!stop) {
        const QList<SliceRow> waiting = store.waitingCaptures(batchSize);
        if (waiting.isEmpty())
            break;
        const TitleLeakFilter leaks(HiddenTitles {
            excludedTitles ? excludedTitles->all() : QStringList(), exclusionSettings::load().titleWords});
        for (const SliceRow &capture : waiting) {
            if (stop)
                return recognised;
            bool fileAtFault = false;
            const auto read = readCapture(*road.recognizer, decoder, capture.uri, fileAtFault);
            FilteredLines filtered;
            if (read)
                filtered = leaks.filter(read.value());
            // A segment's frame is not written again here.
            if (!filtered.removed.isEmpty() && !CaptureLocations::segmentFrameOf(capture.uri)) {
                if (const QString error = paintOutOfCaptureFile(capture.uri.toLocalFile(), filtered.removed);
                    !error.isEmpty()) {
                    // Its text waits with it (a full disk?) rather than be kept beside
                    // a picture that shows what it must not.
                    qCWarning(lcCapture) << "late text recognition stopped:" << error;
                    return recognised;
                }
            }
            const auto lines = read ? Expected<QList<TextLine>>(textLinesOf(filtered.lines))
                                    : Expected<QList<TextLine>>::failure(read.error());
            if (!lines && !fileAtFault) {
                // The recogniser itself failed (its data missing?): the captures keep
                // waiting for a later run rather than losing their text.
                qCWarning(lcCapture) << "late text recognition stopped:" << lines.error();
                if (recognitionError)
                    *recognitionError = lines.error();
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
