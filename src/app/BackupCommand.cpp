#include "app/Commands.h"

#include "core/Console.h"
#include "store/RecordBackup.h"
#include "store/StorePaths.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <csignal>
#include <cstdio>
#include <pthread.h>

namespace glintmere {

namespace {

// Ctrl+C, a closed terminal or a kill during a backup: held back while it runs and
// looked for between its steps, so that it can take its partial folder away first.
class HeldBackSignals
{
public:
    HeldBackSignals()
    {
        sigemptyset(&m_signals);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&m_signals, signal);
        pthread_sigmask(SIG_BLOCK, &m_signals, &m_before);
    }
    ~HeldBackSignals() { pthread_sigmask(SIG_SETMASK, &m_before, nullptr); }
    HeldBackSignals(const HeldBackSignals &) = delete;
    HeldBackSignals &operator=(const HeldBackSignals &) = delete;

    bool anyArrived() const
    {
        sigset_t pending;
        sigpending(&pending);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            if (sigismember(&pending, signal) == 1)
                return true;
        }
        return false;
    }

private:
    sigset_t m_signals;
    sigset_t m_before;
};

} // namespace

// A copy of the whole record, made while the window may be recording; see backupRecord().
int runBackupCommand(const CommandArguments &args)
{
    const Expected<QString> store = defaultStorePath();
    if (!store) {
        std::fprintf(stderr, "glintmere: no store location: %s\n", qPrintable(store.error()));
        return 1;
    }
    const QString target = QDir::cleanPath(QFileInfo(args.operands.first()).absoluteFilePath());
    console::line(
        QStringLiteral("Backing up the record in %1 to %2").arg(QFileInfo(store.value()).absolutePath(), target));
    const HeldBackSignals interruptions;
    BackupOptions options;
    options.say = [](const QString &line) { console::line(line); };
    options.shouldStop = [&interruptions] { return interruptions.anyArrived(); };
    const auto report = backupRecord(store.value(), target, options);
    if (!report) {
        std::fprintf(stderr, "glintmere backup: no backup was made: %s\n", qPrintable(report.error()));
        return 1;
    }
    if (report->deletedMeanwhile > 0)
        console::line(
            QStringLiteral("%1 captures deleted while the backup ran are not in it").arg(report->deletedMeanwhile));
    if (!report->missingFiles.isEmpty()) {
        console::line(QStringLiteral("%1 files the record names are missing from it (see above)")
                          .arg(report->missingFiles.size()));
    }
    if (report->storeCheck != QLatin1String("ok")) {
        std::fprintf(stderr,
            "glintmere backup: the store's check finds damage (the record's own store has it too): %s\n"
            "\"glintmere rebuild\" makes a new store from what it still holds and the capture files\n",
            qPrintable(report->storeCheck));
    }
    const QString links = report->linkedFiles > 0
        ? QStringLiteral(" (%1 of them hard links of unchanged screens)").arg(report->linkedFiles)
        : QString();
    console::line(
        QStringLiteral("Backed up %1 captures and %2 files%3 to %4: %5 written")
            .arg(report->captures)
            .arg(report->files)
            .arg(links, target, QLocale().formattedDataSize(report->bytes, 1, QLocale::DataSizeTraditionalFormat)));
    return 0;
}

} // namespace glintmere
