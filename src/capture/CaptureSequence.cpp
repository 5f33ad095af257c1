#include "capture/CaptureSequence.h"

#include "capture/CaptureLog.h"
#include "capture/CaptureRedaction.h"
#include "capture/RecentExcludedTitles.h"
#include "core/Console.h"
#include "recognition/RecognitionTurns.h"
#include "recognition/Refinery.h"
#include "store/Persistence.h"

#include <QFile>

namespace glintmere {

namespace {

std::optional<RecordedCapture> recordOne(const CaptureRoad &road, CaptureResult taken, RecognitionTurns *turns,
    RecentExcludedTitles *excludedTitles, bool firstOfTick)
{
    std::optional<CaptureResult> capture = std::move(taken);
    HiddenTitles hidden = capture->hidden;
    if (excludedTitles) {
        if (firstOfTick)
            excludedTitles->note(hidden.windowTitles);
        // A panel shows a window's new title a moment after the window has it.
        for (const QString &title : excludedTitles->recent()) {
            if (!hidden.windowTitles.contains(title))
                hidden.windowTitles << title;
        }
    }

    QList<ReadLine> read;
    bool waitingForText = false;
    QString recognitionError;
    bool textRead = false;
    const auto recognise = [&] {
        // Read from the grab itself: the file holds the same picture, encoded.
        bool fileAtFault = false;
        Expected<QList<ReadLine>> lines = road.recognizer->recognizeScreen(
            capture->picture, &road.recognizer->screenOf(capture->monitor), &fileAtFault, capture->windows);
        if (lines) {
            read = std::move(lines).value();
            textRead = true;
        } else if (!fileAtFault) {
            // The recogniser itself failed: the text waits for one that works, rather
            // than the capture being kept as a screen without any.
            recognitionError = lines.error();
            waitingForText = true;
        }
    };
    // When recognition cannot keep up, the capture is saved at once and marked as
    // waiting: its text is read later, when a slot is free, instead of the tick
    // queueing behind the others.
    if (!turns) {
        recognise();
    } else if (const auto turn = turns->tryLive()) {
        recognise();
    } else {
        waitingForText = true;
        qCWarning(lcCapture) << "text recognition is behind:" << capture->location.toLocalFile()
                             << "is saved and waits for its text";
    }
    const FilteredLines filtered = TitleLeakFilter(hidden).filter(read);
    if (!filtered.removed.isEmpty()) {
        const QString path = capture->location.toLocalFile();
        if (const QString error = paintOutOfCaptureFile(path, filtered.removed); !error.isEmpty()) {
            // The picture still shows what the user asked never to keep.
            QFile::remove(path);
            console::line(QStringLiteral("error: ") + error
                + QStringLiteral(": the capture showed an excluded window's title and is not kept"));
            return std::nullopt;
        }
        qCDebug(lcCapture) << "painted out" << filtered.removed.size()
                           << "places showing an excluded window's title or a title word";
    }
    capture->picture = QImage(); // read: its pixels need not outlive the tick
    const QList<TextLine> lines = textLinesOf(filtered.lines);
    const auto saved = road.store->saveCapture(
        capture->location, capture->time, lines, waitingForText, capture->window, capture->monitor);
    return RecordedCapture {std::move(*capture), lineTexts(lines), saved ? QString() : saved.error(), waitingForText,
        recognitionError, textRead};
}

} // namespace

QList<RecordedCapture> recordCaptures(
    const CaptureRoad &road, RecognitionTurns *turns, UnchangedScreen *unchanged, RecentExcludedTitles *excludedTitles)
{
    QList<RecordedCapture> recorded;
    const CaptureClock clock = [&road] { return road.nowMsecs(); };
    QList<CaptureResult> captures = takeScreenshots(road.capturePrefix(), *road.screens, clock, unchanged);
    for (qsizetype i = 0; i < captures.size(); ++i) {
        if (auto one = recordOne(road, std::move(captures[i]), turns, excludedTitles, i == 0))
            recorded << std::move(*one);
    }
    return recorded;
}

} // namespace glintmere
