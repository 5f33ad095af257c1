#pragma once

#include <QString>

namespace glintmere {

// Why a movie of the export could not be made. `invalidImage` is part of the
// enumeration for callers that match on it; the export itself reports unreadable
// images frame by frame instead.
enum class ConstructionError { invalidImage, invalidURL };

inline QString describe(ConstructionError error)
{
    switch (error) {
    case ConstructionError::invalidImage:
        return QStringLiteral("invalidImage");
    case ConstructionError::invalidURL:
        return QStringLiteral("invalidURL");
    }
    return {};
}

} // namespace glintmere
