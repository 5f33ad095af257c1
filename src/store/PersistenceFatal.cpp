#include "store/PersistenceFatal.h"

#include <cstdio>
#include <cstdlib>

namespace glintmere {

void persistenceFatalError(int line, const QString &message)
{
    persistenceFatalError(line, message, QString());
}

void persistenceFatalError(int line, const QString &message, const QString &advice)
{
    std::fflush(stdout);
    QByteArray text = QStringLiteral("Persistence:%1: Fatal error: %2\n").arg(line).arg(message).toUtf8();
    if (!advice.isEmpty())
        text += QStringLiteral("glintmere: %1\n").arg(advice).toUtf8();
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
    // No destructors: the program may be half-built (inside the store's first creation).
    std::_Exit(EXIT_FAILURE);
}

QString persistenceLoadErrorMessage(const QString &reason, const QString &path)
{
    return QStringLiteral("Unresolved error %1, {path = \"%2\"}").arg(reason, path);
}

} // namespace glintmere
