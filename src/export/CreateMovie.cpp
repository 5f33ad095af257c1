#include "store/Persistence.h"

#include "core/AppEvents.h"
#include "export/DayExport.h"

namespace glintmere {

void exportDay(PersistenceController &store, const QDateTime &day, ExportFinished finished)
{
    // Delivered once this call has returned, before any event of the export.
    AppEvents::defaultCenter().postOnMainThread(AppEvents::startingMovieCreation);

    QList<QUrl> images;
    for (const SlicePtr &slice : store.fetchSlices(day)) {
        const auto screenshot = slice ? slice->screenshot() : nullptr;
        // A slice without an image location gives no frame and shifts nothing else.
        if (screenshot && screenshot->uri && !screenshot->uri->isEmpty())
            images << *screenshot->uri;
    }
    exportImages(images, day.toLocalTime().date().toString(Qt::ISODate), std::move(finished));
}

void PersistenceController::createMovie(const QDateTime &day)
{
    exportDay(*this, day, nullptr);
}

} // namespace glintmere
