#include "app/Commands.h"

#include "core/Console.h"
#include "recognition/Refinery.h"

#include <cstdio>

namespace glintmere {

// The text of capture files, read as the engine reads consecutive captures of one
// screen: each file after the first is compared with the one before it, and only
// what changed is recognised again. Stores nothing.
int runRecognizeCommand(const CommandArguments &args)
{
    Refinery refinery;
    int status = 0;
    for (const QString &file : args.operands) {
        const Expected<QList<TextLine>> lines = refinery.recognizeFile(file);
        if (!lines) {
            const QString reason = lines.error().startsWith(file + QLatin1Char(':'))
                ? lines.error()
                : file + QStringLiteral(": ") + lines.error();
            std::fflush(stdout);
            std::fprintf(stderr, "glintmere: %s\n", qPrintable(reason));
            status = 1;
            continue;
        }
        console::line(QStringLiteral("==> %1 <==").arg(file));
        for (const TextLine &line : lines.value())
            console::line(line.text);
    }
    return status;
}

} // namespace glintmere
