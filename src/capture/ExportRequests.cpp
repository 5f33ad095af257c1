#include "capture/ExportRequests.h"

#include "core/AppEvents.h"
#include "core/Console.h"
#include "core/DayExportRequest.h"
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
    const std::optional<DayExportRequest> request = dayExportRequestOf(event.object);
    if (!request) {
        console::line(QStringLiteral("The export request names no day; nothing is exported"));
        return;
    }
    PersistenceController::shared().createMovie(request->dayStart, request->monitor);
}

} // namespace glintmere
