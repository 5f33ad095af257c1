#include "store/RetentionSettings.h"

#include "core/Settings.h"

#include <cmath>
#include <limits>

namespace glintmere {

namespace {

const QString keepDaysKey = QStringLiteral("Storage/KeepDays");
const QString maxGigabytesKey = QStringLiteral("Storage/MaxGigabytes");

} // namespace

RetentionPolicy retentionFromSettings()
{
    const auto settings = appSettings();
    RetentionPolicy policy;
    bool ok = false;
    const int days = settings->value(keepDaysKey).toInt(&ok);
    policy.keepDays = ok && days > 0 ? days : 0;
    const double gigabytes = settings->value(maxGigabytesKey).toDouble(&ok);
    constexpr double largest = double(std::numeric_limits<qint64>::max() / bytesPerGigabyte);
    if (ok && std::isfinite(gigabytes) && gigabytes > 0)
        policy.maxBytes = qint64(std::min(gigabytes, largest) * double(bytesPerGigabyte));
    return policy;
}

void saveRetentionSettings(int keepDays, double maxGigabytes)
{
    const auto settings = appSettings();
    settings->setValue(keepDaysKey, qMax(0, keepDays));
    settings->setValue(maxGigabytesKey, std::isfinite(maxGigabytes) ? qMax(0.0, maxGigabytes) : 0.0);
}

} // namespace glintmere
