#include "views/ExportRequest.h"

#include "core/AppEvents.h"
#include "core/Console.h"
#include "core/DayExportRequest.h"

namespace glintmere {

void ExportRequest::requestDay(const QDateTime &dayStart, int monitor)
{
    console::line(QStringLiteral("Requested Export"));
    AppEvents::defaultCenter().post(AppEvents::exportRequested, dayExportRequestObject({dayStart, monitor}));
}

} // namespace glintmere
