#include "capture/ExportRequests.h"

#include "core/AppEvents.h"
#include "core/Console.h"
#include "core/DayExportRequest.h"
#include "store/Persistence.h"

#include <QDateTime>

namespace glintmere {

void observeExportRequests(QObject *engine, PersistenceController &store)
{
    AppEvents::defaultCenter().observe(
        AppEvents::exportRequested, engine, [&store](const AppEvent &event) { handleExportRequest(event, store); });
}

void handleExportRequest(const AppEvent &event, PersistenceController &store)
{
    console::line(QStringLiteral("Notificaiton: ") + event.description());
    // The gallery always sends the day; anything else names no day to export.
    const std::optional<DayExportRequest> request = dayExportRequestOf(event.object);
    if (!request) {
        console::line(QStringLiteral("The export request names no day; nothing is exported"));
        return;
    }
    store.createMovie(request->dayStart, request->monitor);
}

} // namespace glintmere
