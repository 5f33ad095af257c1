#include "app/Commands.h"

#include "app/CommandStore.h"
#include "app/SessionCaptureRoad.h"
#include "app/WindowInstance.h"
#include "capture/CaptureSequence.h"
#include "capture/ScreenSource.h"
#include "core/Console.h"

#include <QJsonArray>

#include <cstdio>

namespace glintmere {

namespace {

constexpr int windowCaptureTimeoutMs = 120000;

QString captureTimeText(const CaptureResult &capture)
{
    return capture.time.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
}

// What the command prints of a capture, wherever it was taken; the exit status.
int printCapture(const QString &file, const QString &time, const QStringList &lines, const QString &saveError,
    const QString &recognitionError)
{
    console::line(QStringLiteral("Capture: ") + file);
    console::line(QStringLiteral("Taken at: ") + time);
    console::line(QStringLiteral("Recognised lines: %1").arg(lines.size()));
    for (const QString &line : lines)
        console::line(QStringLiteral("  ") + line);
    int status = 0;
    if (!recognitionError.isEmpty()) {
        // No text is not the same as a screen without any: whoever checks the machine
        // learns that nothing can be read.
        std::fprintf(stderr,
            "glintmere: text recognition failed: %s (the capture is kept and its text is read once recognition "
            "works)\n",
            qPrintable(recognitionError));
        status = 1;
    }
    if (!saveError.isEmpty()) {
        std::fprintf(stderr,
            "glintmere: the capture was not saved: %s (its file is kept; \"glintmere rebuild\" adds it)\n",
            qPrintable(saveError));
        status = 1;
    }
    return status;
}

int askTheWindow(const QString &running)
{
    const auto answer = askRunningWindow(WindowInstance::captureRequest, windowCaptureTimeoutMs);
    if (!answer) {
        std::fprintf(stderr, "glintmere: %s, and %s\n", qPrintable(running), qPrintable(answer.error()));
        return 1;
    }
    const QJsonObject &reply = answer.value();
    if (reply.contains(QLatin1String("error"))) {
        std::fprintf(stderr, "glintmere: %s; the running window says: %s\n", qPrintable(running),
            qPrintable(reply.value(QLatin1String("error")).toString()));
        return 1;
    }
    int status = 0;
    for (const QJsonValue &value : reply.value(QLatin1String("captures")).toArray()) {
        const QJsonObject capture = value.toObject();
        QStringList lines;
        for (const QJsonValue &line : capture.value(QLatin1String("lines")).toArray())
            lines << line.toString();
        status = qMax(status,
            printCapture(capture.value(QLatin1String("file")).toString(),
                capture.value(QLatin1String("time")).toString(), lines,
                capture.value(QLatin1String("saveError")).toString(),
                capture.value(QLatin1String("recognitionError")).toString()));
    }
    return status;
}

} // namespace

QJsonObject captureAnswer(const QList<RecordedCapture> &recorded)
{
    if (recorded.isEmpty())
        return {{QStringLiteral("error"), QStringLiteral("no capture was taken (see the window's output)")}};
    QJsonArray captures;
    for (const RecordedCapture &one : recorded) {
        captures.append(QJsonObject {
            {QStringLiteral("file"), one.capture.location.toLocalFile()},
            {QStringLiteral("time"), captureTimeText(one.capture)},
            {QStringLiteral("lines"), QJsonArray::fromStringList(one.lines)},
            {QStringLiteral("saveError"), one.saveError},
            {QStringLiteral("recognitionError"), one.recognitionError},
        });
    }
    return {{QStringLiteral("captures"), captures}};
}

// One capture now, as the engine's tick makes it (screenshot, recognition, save), then
// where it went and what it says. For scripts, and for checking that a machine can
// record at all. Writes into the private captures folder. While a window runs, the
// window takes it: one program writes the store and the capture files.
int runCaptureCommand(const CommandArguments &args)
{
    {
        const auto instance = WindowInstance::claim();
        if (!instance)
            return askTheWindow(instance.error());
    }
    if (!args.captures.writable()) {
        std::fprintf(stderr, "glintmere: %s\n", qPrintable(args.captures.problem));
        return 1;
    }
    if (sessionHasNoDisplay()) {
        std::fprintf(stderr, "glintmere: %s\n", qPrintable(noDisplayReason()));
        return 1;
    }
    // The store first: one that cannot be opened ends the program, saying what to do,
    // before a capture file is written.
    PersistenceController &store = commandStore();
    const QList<RecordedCapture> recorded = recordCaptures(sessionCaptureRoad(args.captures.path, store));
    if (recorded.isEmpty()) {
        std::fputs("glintmere: no capture was taken (see the error above)\n", stderr);
        return 1;
    }
    int status = 0;
    for (const RecordedCapture &capture : recorded) {
        status = qMax(status,
            printCapture(capture.capture.location.toLocalFile(), captureTimeText(capture.capture), capture.lines,
                capture.saveError, capture.recognitionError));
    }
    return status;
}

} // namespace glintmere
