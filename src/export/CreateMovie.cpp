#include "store/Persistence.h"

#include "core/AppEvents.h"
#include "export/DayExport.h"

namespace glintmere {

void exportDay(PersistenceController &store, const QDateTime &day, int monitor, ExportFinished finished)
{
    // Delivered once this call has returned, before any event of the export.
    AppEvents::defaultCenter().postOnMainThread(AppEvents::startingMovieCreation);

    QString label = day.toLocalTime().date().toString(Qt::ISODate);
    if (monitor != 1)
        label += QStringLiteral(" (monitor %1)").arg(monitor);
    auto locations = store.imageLocationsOfDay(day, monitor);
    if (!locations) {
        // A damaged store is not a day without captures.
        reportExportNotStarted(std::move(finished),
            QStringLiteral("The captures of %1 cannot be read from the store: %2").arg(label, locations.error()));
        return;
    }
    QList<QUrl> images = std::move(locations.value());
    // A capture without an image location gives no frame and shifts nothing else.
    images.removeIf([](const QUrl &image) { return image.isEmpty(); });
    exportImages(images, label, std::move(finished));
}

void PersistenceController::createMovie(const QDateTime &day, int monitor)
{
    exportDay(*this, day, monitor, nullptr);
}

} // namespace glintmere
