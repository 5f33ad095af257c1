#pragma once

#include "capture/CaptureRoad.h"
#include "capture/ScreenCapture.h"

#include <QStringList>

#include <optional>

namespace glintmere {

class RecentExcludedTitles;
class RecognitionTurns;
class UnchangedScreen;

// A capture that was taken, recognised (when a slot was free) and handed to the store.
struct RecordedCapture
{
    CaptureResult capture;
    QStringList lines;
    // Why the store did not take it (its file stays, for the next rebuild); empty once saved.
    QString saveError;
    // Saved without text, marked as waiting for it: no recognition slot was free, or
    // the recogniser failed (recognitionError).
    bool waitingForText = false;
    // Why the recogniser could not read the capture (its languages' data missing?);
    // empty when it read it, or did not try.
    QString recognitionError;
    // The recogniser read the capture (its lines may still be none: a blank screen).
    bool textRead = false;
};

// One tick's captures, for the engine's ticks and `glintmere capture` alike: a
// screenshot of each monitor of the road's screens into its captures folder, at the
// second its clock gives, and of each its text (read by its recognizer as the next of
// that monitor's screen) and its save into its store, in order. With
// `turns`, recognition runs only when the live reader is free; when it is busy, the
// picture is still saved, marked as waiting for its text (see LateRecognition), as it
// is when the recogniser fails.
// Nothing is returned, and nothing saved, when no screenshot could be taken. With
// `unchanged`, an unchanged screen's file is a hard link of that monitor's previous one.
//
// Lines that show the title of an excluded window or a title word (TitleLeakFilter)
// are not kept, and the file is written again with their place painted black before
// the capture is saved; a file that cannot be is removed and nothing is saved. With
// `excludedTitles`, the titles of this grab are noted there, and those seen within the
// last minute count as well.
QList<RecordedCapture> recordCaptures(const CaptureRoad &road, RecognitionTurns *turns = nullptr,
    UnchangedScreen *unchanged = nullptr, RecentExcludedTitles *excludedTitles = nullptr);

} // namespace glintmere
