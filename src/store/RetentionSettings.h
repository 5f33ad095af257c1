#pragma once

#include "store/StoreUpkeep.h"

namespace glintmere {

// The retention policy in the settings file: "Storage/KeepDays" (whole days, 0 or
// absent: forever) and "Storage/MaxGigabytes" (0 or absent: no limit). Values that are
// not numbers, or are negative, read as no limit.
RetentionPolicy retentionFromSettings();
void saveRetentionSettings(int keepDays, double maxGigabytes);

inline constexpr qint64 bytesPerGigabyte = qint64(1) << 30;

} // namespace glintmere
