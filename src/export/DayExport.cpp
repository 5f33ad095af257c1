#include "export/DayExport.h"

#include "core/AppEvents.h"
#include "core/Console.h"
#include "export/FrameWriter.h"
#include "export/RunningExport.h"
#include "export/TimelapseExport.h"

#include <QPointer>

namespace glintmere {

void reportExportNotStarted(ExportFinished finished, const QString &failure)
{
    console::line(failure);
    QMetaObject::invokeMethod(
        &AppEvents::defaultCenter(),
        [finished = std::move(finished), failure] {
            reportExportEnd(finished, ExportOutcome {std::nullopt, failure});
        },
        Qt::QueuedConnection);
}

void exportImages(const QList<QUrl> &images, const QString &label, ExportFinished finished)
{
    if (images.isEmpty()) {
        reportExportNotStarted(std::move(finished), QStringLiteral("There are no captures on %1 to export").arg(label));
        return;
    }
    // Both movie files serve one export at a time: a request while another export
    // runs (here or in another process) leaves that export's files alone.
    auto started = ExportRun::start(images, label, finished);
    if (!started) {
        reportExportNotStarted(std::move(finished), started.error());
        return;
    }
    const std::shared_ptr<ExportRun> run = started.value();
    QPointer<RunningExport> running = new RunningExport(run);
    const auto failure
        = writeBackgroundMovie(RgbColor::blueColor(), images, [run, running](const Expected<QUrl> &background) {
              // Threads inherit their creator's priority, and pool threads may run lowered:
              // the export's thread (and the encoder's, made by it) start from the main thread.
              QMetaObject::invokeMethod(
                  &AppEvents::defaultCenter(),
                  [run, running, background] {
                      if (!background) {
                          run->finish(ExportOutcome {std::nullopt, background.error()});
                          if (running)
                              running->dismiss();
                          return;
                      }
                      if (running)
                          running->startPass([run, movie = background.value()] { composeMovie(run, movie); });
                  },
                  Qt::QueuedConnection);
          });
    if (failure) {
        if (failure->error)
            console::line(QStringLiteral("Error is: ") + describe(*failure->error));
        ExportRun::finishOnMainThread(run, ExportOutcome {std::nullopt, failure->reason});
        running->dismiss();
    }
}

} // namespace glintmere
