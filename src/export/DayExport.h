#pragma once

#include "export/ExportRun.h"

#include <QDateTime>
#include <QList>
#include <QUrl>

namespace glintmere {

class PersistenceController;

// Main thread. The timelapse export of the local calendar day containing `day`
// from the captures of `monitor` (1 the primary) in `store`: posts "starting-movie-creation", writes the
// background movie before it returns and leaves the compositing pass running.
// `finished` (may be empty) hears on the main thread how the export ended, also
// when it stops early or is refused because another export is running.
void exportDay(PersistenceController &store, const QDateTime &day, int monitor, ExportFinished finished);

// Main thread. The export of `images` (one frame each, in order), as exportDay
// goes on once it has the day's images; `label` names them in console lines.
void exportImages(const QList<QUrl> &images, const QString &label, ExportFinished finished);

// Main thread: an export that ends before its run started, for `failure`: said on
// the console, posted as "failed-movie-creation" and told to `finished` once this
// call has returned.
void reportExportNotStarted(ExportFinished finished, const QString &failure);

} // namespace glintmere
