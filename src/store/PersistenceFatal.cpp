#include "store/PersistenceFatal.h"

#include <cstdio>
#include <cstdlib>

namespace glintmere {

void persistenceFatalError(int line, const QString &message)
{
    std::fflush(stdout);
    const QByteArray text = QStringLiteral("Persistence:%1: Fatal error: %2\n").arg(line).arg(message).toUtf8();
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
    // No destructors: the program may be half-built (inside the store's first creation).
    std::_Exit(EXIT_FAILURE);
}

} // namespace glintmere
