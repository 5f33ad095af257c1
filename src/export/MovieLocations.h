#pragma once

#include <QString>

#include <optional>

namespace glintmere {

inline constexpr char backgroundMovieName[] = "background.mov";
inline constexpr char finalMovieName[] = "fancy_export.mov";

// The user's documents directory, created if it is missing; none when the system
// names no such directory or it cannot be made.
std::optional<QString> documentsDirectory();

// Deletes the movie at `path` before a new one is written. When that fails (on a
// first run simply because there is none) prints "Could not remove file " and the
// reason, and the caller goes on.
void removeOldMovie(const QString &path);

// A movie is written under a temporary name next to its final one and renamed over
// it only once complete, so that a crash or shutdown never leaves a broken movie
// under the final name.
QString partialMoviePath(const QString &finalPath);
// Renames the finished partial file to `finalPath`; the reason when it failed.
std::optional<QString> commitMovie(const QString &partialPath, const QString &finalPath);

} // namespace glintmere
