#include "views/ExportRequest.h"

#include "core/AppEvents.h"
#include "core/Console.h"

namespace glintmere {

void ExportRequest::requestDay(const QDateTime &dayStart)
{
    console::line(QStringLiteral("Requested Export"));
    AppEvents::defaultCenter().post(AppEvents::exportRequested, dayStart);
}

} // namespace glintmere
