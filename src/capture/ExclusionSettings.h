#pragma once

#include <QStringList>

namespace glintmere {

// Which windows never reach a capture: app names (either part of WM_CLASS, whole,
// any case) and title words (a part of the title, any case).
struct ExclusionLists
{
    QStringList apps;
    QStringList titleWords;

    bool operator==(const ExclusionLists &) const = default;
};

// The exclusion lists in the settings file. Each list is the defaults plus the user's
// additions ("exclusions/apps", "exclusions/titleWords"), or, with
// "exclusions/replaceDefaultApps" (or "...TitleWords") set to true, the user's list alone.
namespace exclusionSettings {

// Password managers, the keyring prompt, private-browsing titles and Glintmere itself.
ExclusionLists defaults();

// The lists in force now; entries trimmed, empty ones and repeats (any case) dropped.
ExclusionLists load();

// Stores `lists` as the lists in force: as additions while they keep every default,
// as a replacement once a default was removed.
void save(const ExclusionLists &lists);

// Back to the defaults alone.
void reset();

} // namespace exclusionSettings

} // namespace glintmere
