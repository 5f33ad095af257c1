#pragma once

#include <QString>

namespace glintmere {

// Where the store controller ends the program, named as its messages name them.
inline constexpr int persistenceMissingDescriptionLine = 66;
inline constexpr int persistenceLoadErrorLine = 89;

// Ends the program because the store cannot be loaded: writes "Persistence:<line>:
// Fatal error: <message>" to standard error and exits with status 1. Nothing is
// retried and no other store is opened in its place.
[[noreturn]] void persistenceFatalError(int line, const QString &message);
// The same, with what the user can do on the line after it ("glintmere: <advice>").
[[noreturn]] void persistenceFatalError(int line, const QString &message, const QString &advice);

// The message of a store that cannot be loaded, as line 89 ends the program with it.
QString persistenceLoadErrorMessage(const QString &reason, const QString &path);

} // namespace glintmere
