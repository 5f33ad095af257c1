// Reading one monitor's archived hour in order, as the export and the viewer step
// through it: from a segment of its own against the layout of before, where every
// monitor's captures of the hour lay interleaved in one segment (measured in the same
// run). Two monitors of generated 1920 x 1080 screens of text, the archive's encoding.
//
//   bench_monitorsegments [CAPTURES_PER_MONITOR]   (default 40)
#include "store/CaptureDecoder.h"
#include "store/SegmentReader.h"
#include "store/SegmentWriter.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>
#include <time.h>

using namespace glintmere;

namespace {

double processCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Capture n of a monitor: lines of text that change a little from one capture to the
// next, as on a screen being worked at; each monitor's its own.
QImage screenOf(int monitor, int n)
{
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(monitor == 1 ? QColor(246, 245, 240) : QColor(30, 32, 40));
    QPainter painter(&image);
    painter.setPen(monitor == 1 ? Qt::black : QColor(220, 220, 200));
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(16);
    painter.setFont(font);
    for (int line = 0; line < 50; ++line) {
        painter.drawText(20, 30 + line * 20,
            QStringLiteral("monitor %1 line %2 of capture %3: %4")
                .arg(monitor)
                .arg(line)
                .arg(line < n ? n : 0)
                .arg(QStringLiteral("the quick brown fox jumps over the lazy dog ").repeated(2)));
    }
    return image;
}

struct Reading
{
    double wallMs = 0;
    double cpuMs = 0;
};

// Reads frames `indices` of `path` in order, as a run through the hour does.
Reading readInOrder(const QString &path, const QList<int> &indices)
{
    auto reader = SegmentReader::open(path);
    if (!reader) {
        std::fprintf(stderr, "%s\n", qPrintable(reader.error()));
        std::exit(1);
    }
    QElapsedTimer wall;
    wall.start();
    const double cpu = processCpuSeconds();
    for (const int index : indices) {
        if (!reader.value()->frame(index)) {
            std::fprintf(stderr, "frame %d of %s cannot be read\n", index, qPrintable(path));
            std::exit(1);
        }
    }
    return {double(wall.nsecsElapsed()) / 1e6, (processCpuSeconds() - cpu) * 1000};
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int perMonitor = argc > 1 ? QByteArray(argv[1]).toInt() : 40;
    if (perMonitor < 2) {
        std::fprintf(stderr, "usage: bench_monitorsegments [CAPTURES_PER_MONITOR >= 2]\n");
        return 2;
    }
    QTemporaryDir dir;
    CaptureDecoder decoder;
    // The captures as the archive reads them: JPEG files decoded to their planes.
    QList<CapturePlanes> planes[2];
    for (int n = 0; n < perMonitor; ++n) {
        for (const int monitor : {1, 2}) {
            const QString file = dir.filePath(QStringLiteral("%1_%2.jpg").arg(n).arg(monitor));
            screenOf(monitor, n).save(file, "JPG", 85);
            const auto decoded = decoder.decode(QUrl::fromLocalFile(file));
            if (!decoded) {
                std::fprintf(stderr, "%s\n", qPrintable(decoded.error()));
                return 1;
            }
            planes[monitor - 1] << decoded.value();
        }
    }
    const QSize size(planes[0].first().width, planes[0].first().height);
    const auto write = [&](const QString &path, const QList<const CapturePlanes *> &frames) {
        auto writer = SegmentWriter::create(path, size);
        for (qsizetype i = 0; writer && i < frames.size(); ++i) {
            if (!writer.value()->add(*frames[i], i))
                return false;
        }
        return writer && writer.value()->finish();
    };
    QList<const CapturePlanes *> interleaved;
    QList<const CapturePlanes *> firstOnly;
    QList<const CapturePlanes *> secondOnly;
    for (int n = 0; n < perMonitor; ++n) {
        interleaved << &planes[0][n] << &planes[1][n];
        firstOnly << &planes[0][n];
        secondOnly << &planes[1][n];
    }
    const QString mixedPath = dir.filePath(QStringLiteral("interleaved.mp4"));
    const QString firstPath = dir.filePath(QStringLiteral("monitor1.mp4"));
    const QString ownPath = dir.filePath(QStringLiteral("monitor2.mp4"));
    if (!write(mixedPath, interleaved) || !write(firstPath, firstOnly) || !write(ownPath, secondOnly)) {
        std::fprintf(stderr, "cannot write the segments\n");
        return 1;
    }

    QList<int> mixedIndices;
    QList<int> ownIndices;
    for (int n = 0; n < perMonitor; ++n) {
        mixedIndices << 2 * n + 1;
        ownIndices << n;
    }
    // Each read three times; the lowest figure of each.
    Reading mixed {1e300, 1e300};
    Reading own {1e300, 1e300};
    for (int run = 0; run < 3; ++run) {
        const Reading m = readInOrder(mixedPath, mixedIndices);
        const Reading o = readInOrder(ownPath, ownIndices);
        mixed = {qMin(mixed.wallMs, m.wallMs), qMin(mixed.cpuMs, m.cpuMs)};
        own = {qMin(own.wallMs, o.wallMs), qMin(own.cpuMs, o.cpuMs)};
    }
    double load = 0;
    if (FILE *loadavg = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(loadavg, "%lf", &load) != 1)
            load = 0;
        std::fclose(loadavg);
    }
    std::printf("monitor 2's %d captures of 1920x1080 read in order (load average %.1f)\n", perMonitor, load);
    std::printf("  interleaved with monitor 1 (before): %8.1f ms wall, %8.1f ms CPU, %6.2f ms CPU a capture\n",
        mixed.wallMs, mixed.cpuMs, mixed.cpuMs / perMonitor);
    std::printf("  a segment of its own:                %8.1f ms wall, %8.1f ms CPU, %6.2f ms CPU a capture\n",
        own.wallMs, own.cpuMs, own.cpuMs / perMonitor);
    std::printf("  its own segment against interleaved: %.2fx the CPU\n", own.cpuMs / mixed.cpuMs);
    const qint64 mixedBytes = QFileInfo(mixedPath).size();
    const qint64 ownBytes = QFileInfo(firstPath).size() + QFileInfo(ownPath).size();
    std::printf("  both monitors' segment bytes: interleaved %lld, one a monitor %lld (%.2fx)\n", qlonglong(mixedBytes),
        qlonglong(ownBytes), double(ownBytes) / double(mixedBytes));
    return 0;
}
