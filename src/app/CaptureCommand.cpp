#include "app/Commands.h"

#include <cstdio>

namespace glintmere {

int runCaptureCommand(const QStringList &)
{
    std::fputs("glintmere: this command is not built yet\n", stderr);
    return 1;
}

} // namespace glintmere
