#include "export/DayExport.h"

#include "core/AppEvents.h"
#include "core/Console.h"
#include "export/FrameWriter.h"
#include "export/TimelapseExport.h"

#include <thread>

namespace glintmere {

namespace {

void reportEarlyEnd(ExportFinished finished, const QString &failure)
{
    console::line(failure);
    if (!finished)
        return;
    QMetaObject::invokeMethod(
        &AppEvents::defaultCenter(),
        [finished = std::move(finished), failure] { finished(ExportOutcome{std::nullopt, failure}); },
        Qt::QueuedConnection);
}

} // namespace

void exportImages(const QList<QUrl> &images, const QString &label, ExportFinished finished)
{
    if (images.isEmpty()) {
        reportEarlyEnd(std::move(finished), QStringLiteral("There are no captures on %1 to export").arg(label));
        return;
    }
    // Both movie files serve one export at a time: a request while another export
    // runs (here or in another process) leaves that export's files alone.
    auto run = ExportRun::start(images, finished);
    if (!run) {
        reportEarlyEnd(std::move(finished),
                       QStringLiteral("An export is already running; the export of %1 is not started").arg(label));
        return;
    }
    const auto error = writeBackgroundMovie(RgbColor::blueColor(), images, [run](const QUrl &background) {
        // Threads inherit their creator's priority, and pool threads may run lowered:
        // the export's thread (and the encoder's, made by it) start from the main thread.
        QMetaObject::invokeMethod(
            &AppEvents::defaultCenter(),
            [run, background] { std::thread([run, background] { composeMovie(run, background); }).detach(); },
            Qt::QueuedConnection);
    });
    if (error)
        console::line(QStringLiteral("Error is: ") + describe(*error));
}

} // namespace glintmere
