#include "capture/ExportRequests.h"

#include "core/AppEvents.h"
#include "core/Console.h"
#include "store/Persistence.h"

#include <QDateTime>

namespace glintmere {

void observeExportRequests(QObject *engine)
{
    AppEvents::defaultCenter().observe(AppEvents::exportRequested, engine, handleExportRequest);
}

void handleExportRequest(const AppEvent &event)
{
    console::line(QStringLiteral("Notificaiton: ") + event.description());
    // The gallery always sends the day; anything else names no day to export.
    if (event.object.metaType().id() != QMetaType::QDateTime || !event.object.toDateTime().isValid()) {
        console::line(QStringLiteral("The export request names no day; nothing is exported"));
        return;
    }
    PersistenceController::shared().createMovie(event.object.toDateTime());
}

} // namespace glintmere
