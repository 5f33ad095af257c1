#pragma once

#include <optional>

namespace glintmere {

// How old a capture grows before it is archived: "Storage/ArchiveAfterDays" in the
// settings file, whole days, or "never" (archiving off). Absent or unreadable: the
// default.
inline constexpr int defaultArchiveAfterDays = 7;
std::optional<int> archiveAfterDaysFromSettings();
// None: never.
void saveArchiveAfterDays(std::optional<int> days);

} // namespace glintmere
