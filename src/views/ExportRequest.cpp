#include "views/ExportRequest.h"

#include "app/AppEvents.h"
#include "app/Console.h"

namespace glintmere {

void ExportRequest::requestDay(const QDateTime &dayStart)
{
    console::line(QStringLiteral("Requested Export"));
    AppEvents::defaultCenter().post(AppEvents::exportRequested, dayStart);
}

} // namespace glintmere
