#include "store/ArchiveSettings.h"

#include "core/Settings.h"

namespace glintmere {

namespace {

const QString archiveAfterKey = QStringLiteral("Storage/ArchiveAfterDays");
const QString never = QStringLiteral("never");

} // namespace

std::optional<int> archiveAfterDaysFromSettings()
{
    const QVariant value = appSettings()->value(archiveAfterKey);
    if (value.toString().trimmed().compare(never, Qt::CaseInsensitive) == 0)
        return std::nullopt;
    bool ok = false;
    const int days = value.toInt(&ok);
    return ok && days >= 0 ? days : defaultArchiveAfterDays;
}

void saveArchiveAfterDays(std::optional<int> days)
{
    appSettings()->setValue(archiveAfterKey, days ? QVariant(qMax(0, *days)) : QVariant(never));
}

} // namespace glintmere
