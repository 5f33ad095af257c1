#include "app/Commands.h"

#include "app/StoreRebuild.h"
#include "app/WindowInstance.h"
#include "core/Console.h"
#include "store/StorePaths.h"

#include <QFileInfo>

#include <cstdio>

namespace glintmere {

// A new store from the old one's readable rows and the capture files, with its
// progress on standard output. The window's lock is held throughout, so that no
// window records into a store that is being replaced.
int runRebuildCommand(const CommandArguments &args)
{
    const auto instance = WindowInstance::claim();
    if (!instance) {
        std::fprintf(stderr, "glintmere: %s: quit it first, then run \"glintmere rebuild\" again\n",
            qPrintable(instance.error()));
        return 1;
    }
    const Expected<QString> path = defaultStorePath();
    if (!path) {
        std::fprintf(stderr, "glintmere: no store location: %s\n", qPrintable(path.error()));
        return 1;
    }
    if (!QFileInfo(args.captures.path).isDir())
        console::line(QStringLiteral("No captures folder (%1): only the old store is read").arg(args.captures.path));
    const auto report
        = rebuildStore(path.value(), args.captures.path, [](const QString &line) { console::line(line); });
    if (!report) {
        std::fprintf(stderr, "glintmere: the store was not rebuilt: %s\n", qPrintable(report.error()));
        return 1;
    }
    return 0;
}

} // namespace glintmere
