// What keeping excluded windows' titles out of a capture's text costs. For each capture
// file (default: the recorded screens under tests/recognition/fixtures): the processor time
// of filtering its lines (the default title words and 8 titles of excluded windows, one
// of them shown cut in a line, as a task list shows it) beside that of recognising the
// same picture, which every capture pays already; and writing the file again with
// three lines painted out beside `djpeg | cjpeg -quality 85` of the same file, run here.
//   bench_titleleaks [FILE.jpg ...]
#include "app/ProcessSetup.h"
#include "capture/CaptureRedaction.h"
#include "capture/ExclusionSettings.h"
#include "capture/TitleLeaks.h"
#include "recognition/Refinery.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace glintmere;

namespace {

double threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double childrenCpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto ms = [](const timeval &v) { return double(v.tv_sec) * 1e3 + double(v.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0.0 : values[values.size() / 2];
}

QStringList defaultFiles()
{
    QStringList files;
    const QDir fixtures(QStringLiteral(GLINTMERE_SOURCE_DIR "/tests/recognition/fixtures"));
    for (const QString &name : fixtures.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
        files << fixtures.filePath(name);
    for (const QString &folder : fixtures.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QDir sub(fixtures.filePath(folder));
        for (const QString &name : sub.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
            files << sub.filePath(name);
    }
    return files;
}

// `djpeg FILE | cjpeg -quality 85 > OUT`, through a shell so that both run as one job.
bool reencodeWithTools(const QString &file, const QString &out)
{
    QProcess shell;
    shell.start(QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("djpeg \"$1\" | cjpeg -quality 85 > \"$2\""), QStringLiteral("sh"), file,
            out});
    return shell.waitForFinished(60000) && shell.exitCode() == 0;
}

} // namespace

int main(int argc, char **argv)
{
    ensureSingleThreadedOcr(argv);
    QCoreApplication app(argc, argv);
    QStringList files = app.arguments().mid(1);
    if (files.isEmpty())
        files = defaultFiles();
    QTemporaryDir work;
    if (files.isEmpty() || !work.isValid()) {
        std::fputs("bench_titleleaks: no capture files\n", stderr);
        return 1;
    }

    HiddenTitles hidden {{
                             QStringLiteral("Oncology Diagnosis Results - Mozilla Firefox Private Browsing"),
                             QStringLiteral("Passwords.kdbx - KeePassXC"),
                             QStringLiteral("Bitwarden"),
                             QStringLiteral("Salary review 2027 (confidential) - Private Browsing"),
                             QStringLiteral("Unlock Login Keyring"),
                             QStringLiteral("Glintmere"),
                             QStringLiteral("Settings — Glintmere"),
                             QStringLiteral("New Tab - Google Chrome (Incognito)"),
                         },
        exclusionSettings::defaults().titleWords};
    const TitleLeakFilter filter(hidden);
    constexpr int rounds = 50;

    std::printf("%-34s %6s %10s %10s %7s | %10s %10s %6s\n", "capture", "lines", "ocr ms", "filter ms", "ratio",
        "rewrite ms", "tools ms", "ratio");
    QList<double> filterRatios, rewriteRatios;
    Refinery refinery(QStringLiteral("eng"));
    for (const QString &file : std::as_const(files)) {
        double started = threadCpuMs();
        const auto read = refinery.readFile(file, Refinery::Sequence::Alone);
        const double ocrMs = threadCpuMs() - started;
        if (!read) {
            std::fprintf(stderr, "bench_titleleaks: %s\n", qPrintable(read.error()));
            return 1;
        }
        // One line shows a title as a task list cuts it.
        QList<ReadLine> lines = read.value();
        lines << lineOfWords({{"Terminal", QRect(0, 1050, 90, 20)}, {"Oncology", QRect(100, 1050, 90, 20)},
            {"Diagno…", QRect(200, 1050, 80, 20)}, {"Files", QRect(300, 1050, 60, 20)}});

        QList<double> filterMs;
        FilteredLines filtered;
        for (int round = 0; round < rounds; ++round) {
            started = threadCpuMs();
            filtered = filter.filter(lines);
            filterMs << threadCpuMs() - started;
        }
        if (filtered.removed.isEmpty()) {
            std::fprintf(stderr, "bench_titleleaks: the title was not found in %s\n", qPrintable(file));
            return 1;
        }

        QList<QRect> areas;
        for (qsizetype i = 0; i < std::min<qsizetype>(3, read->size()); ++i)
            areas << read->at(i).line.box;
        const QString copy = work.filePath(QStringLiteral("copy.jpg"));
        QFile::remove(copy);
        QFile::copy(file, copy);
        QList<double> rewriteMs, toolMs;
        for (int round = 0; round < 5; ++round) {
            started = threadCpuMs();
            const QString error = paintOutOfCaptureFile(copy, areas);
            rewriteMs << threadCpuMs() - started;
            if (!error.isEmpty()) {
                std::fprintf(stderr, "bench_titleleaks: %s\n", qPrintable(error));
                return 1;
            }
            started = childrenCpuMs();
            if (!reencodeWithTools(file, work.filePath(QStringLiteral("tools.jpg")))) {
                std::fputs("bench_titleleaks: djpeg | cjpeg failed (libjpeg-turbo-progs)\n", stderr);
                return 1;
            }
            toolMs << childrenCpuMs() - started;
        }
        const double filterMedian = median(filterMs);
        const double rewriteMedian = median(rewriteMs);
        const double toolMedian = median(toolMs);
        filterRatios << filterMedian / ocrMs;
        rewriteRatios << rewriteMedian / toolMedian;
        std::printf("%-34s %6lld %10.1f %10.3f %6.2f%% | %10.1f %10.1f %6.2f\n",
            qPrintable(QDir(QStringLiteral(GLINTMERE_SOURCE_DIR "/tests/recognition/fixtures")).relativeFilePath(file)),
            qlonglong(lines.size()), ocrMs, filterMedian, 100 * filterMedian / ocrMs, rewriteMedian, toolMedian,
            rewriteMedian / toolMedian);
    }
    std::printf("median: filtering costs %.2f%% of recognising the same capture; writing it again painted out "
                "%.2fx djpeg | cjpeg (processor time)\n",
        100 * median(filterRatios), median(rewriteRatios));
    return 0;
}
