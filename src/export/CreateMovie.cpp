#include "store/Persistence.h"

#include "core/AppEvents.h"
#include "export/DayExport.h"

namespace glintmere {

void exportDay(PersistenceController &store, const QDateTime &day, ExportFinished finished)
{
    // Delivered once this call has returned, before any event of the export.
    AppEvents::defaultCenter().postOnMainThread(AppEvents::startingMovieCreation);

    const QString label = day.toLocalTime().date().toString(Qt::ISODate);
    const auto slices = store.capturesOfDay(day);
    if (!slices) {
        // A damaged store is not a day without captures.
        reportExportNotStarted(std::move(finished),
            QStringLiteral("The captures of %1 cannot be read from the store: %2").arg(label, slices.error()));
        return;
    }
    QList<QUrl> images;
    for (const SlicePtr &slice : slices.value()) {
        const auto screenshot = slice ? slice->screenshot() : nullptr;
        // A slice without an image location gives no frame and shifts nothing else.
        if (screenshot && screenshot->uri && !screenshot->uri->isEmpty())
            images << *screenshot->uri;
    }
    exportImages(images, label, std::move(finished));
}

void PersistenceController::createMovie(const QDateTime &day)
{
    exportDay(*this, day, nullptr);
}

} // namespace glintmere
