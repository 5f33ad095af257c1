// The archive on a recorded session (a folder of JPEG captures, in order): room taken
// before and after, encode CPU, OCR word recall on decoded frames against the JPEG
// (beside a JPEG quality-80 re-encode, the noise floor of recognition itself), random
// access to one archived capture and stepping through them. The reference for the
// reading figures is the same reading of the JPEG files, measured in the same run.
//
//   bench_archive FOLDER [--ocr-every N] [--access N]
#include "capture/Refinery.h"
#include "store/CaptureDecoder.h"
#include "store/CapturePicture.h"
#include "store/SegmentWriter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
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

void print(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

double percentile(QList<double> values, double fraction)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(std::min<qsizetype>(values.size() - 1, qsizetype(fraction * double(values.size()))));
}

// The words Tesseract found, as a multiset: 3+ characters with a letter, lower case.
QHash<QString, int> wordsOf(Refinery &refinery, const QString &jpeg)
{
    QHash<QString, int> words;
    const auto lines = refinery.recognizeFile(jpeg, Refinery::Sequence::Alone);
    if (!lines)
        return words;
    for (const TextLine &line : lines.value()) {
        for (const QString &word : line.text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (word.size() >= 3 && std::any_of(word.cbegin(), word.cend(), [](QChar c) { return c.isLetter(); }))
                ++words[word.toLower()];
        }
    }
    return words;
}

int commonWords(const QHash<QString, int> &reference, const QHash<QString, int> &found)
{
    int common = 0;
    for (auto it = reference.cbegin(); it != reference.cend(); ++it)
        common += std::min(it.value(), found.value(it.key()));
    return common;
}

int totalWords(const QHash<QString, int> &words)
{
    int total = 0;
    for (const int count : words)
        total += count;
    return total;
}

// Times of reading `locations` in the given order through one decoder, in ms.
QList<double> readTimes(const QList<QUrl> &locations, QSize size)
{
    CaptureDecoder decoder;
    QList<double> times;
    for (const QUrl &location : locations) {
        QElapsedTimer timer;
        timer.start();
        const auto picture = readCapturePicture(decoder, location, size);
        times << double(timer.nsecsElapsed()) / 1e6;
        if (!picture)
            print(QStringLiteral("cannot read %1: %2").arg(location.toString(), picture.error()));
    }
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fputs("usage: bench_archive FOLDER [--ocr-every N] [--access N]\n", stderr);
        return 2;
    }
    const int ocrEvery = args.contains(QStringLiteral("--ocr-every"))
        ? args.value(args.indexOf(QStringLiteral("--ocr-every")) + 1).toInt()
        : 10;
    const int accesses = args.contains(QStringLiteral("--access"))
        ? args.value(args.indexOf(QStringLiteral("--access")) + 1).toInt()
        : 60;
    const QDir folder(args.at(1));
    QList<QUrl> jpegs;
    qint64 jpegBytes = 0;
    for (const QFileInfo &file : folder.entryInfoList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name)) {
        jpegs << QUrl::fromLocalFile(file.absoluteFilePath());
        jpegBytes += file.size();
    }
    if (jpegs.isEmpty()) {
        print(QStringLiteral("no JPEG files in %1").arg(folder.path()));
        return 1;
    }
    QTemporaryDir scratch;
    const QString segmentPath = scratch.filePath(QStringLiteral("segment.mp4"));

    // Decoding alone, then decoding and encoding: the difference is the encode.
    CaptureDecoder decoder;
    double start = processCpuSeconds();
    QSize size;
    for (const QUrl &jpeg : std::as_const(jpegs)) {
        const auto planes = decoder.decode(jpeg);
        if (planes)
            size = QSize(planes->width, planes->height);
    }
    const double decodeCpu = processCpuSeconds() - start;
    start = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    {
        auto writer = SegmentWriter::create(segmentPath, size);
        if (!writer) {
            print(writer.error());
            return 1;
        }
        for (const QUrl &jpeg : std::as_const(jpegs)) {
            const auto planes = decoder.decode(jpeg);
            if (!planes || !writer.value()->add(planes.value())) {
                print(QStringLiteral("cannot encode %1").arg(jpeg.toLocalFile()));
                return 1;
            }
        }
        if (const auto finished = writer.value()->finish(); !finished) {
            print(finished.error());
            return 1;
        }
    }
    const double encodeCpu = processCpuSeconds() - start - decodeCpu;
    const double encodeWall = double(wall.elapsed()) / 1000.0;
    const qint64 segmentBytes = QFileInfo(segmentPath).size();
    const double count = double(jpegs.size());
    print(QStringLiteral("captures: %1 of %2 x %3 from %4")
              .arg(jpegs.size())
              .arg(size.width())
              .arg(size.height())
              .arg(folder.path()));
    print(QStringLiteral("KiB/capture: JPEG %1, segment %2 (%3x less; target <= 40)")
              .arg(double(jpegBytes) / 1024 / count, 0, 'f', 1)
              .arg(double(segmentBytes) / 1024 / count, 0, 'f', 1)
              .arg(double(jpegBytes) / double(segmentBytes), 0, 'f', 1));
    print(QStringLiteral("encode: %1 CPU s/capture (target <= 0.15), %2 s wall/capture; JPEG decode %3 CPU s/capture")
              .arg(encodeCpu / count, 0, 'f', 3)
              .arg(encodeWall / count, 0, 'f', 3)
              .arg(decodeCpu / count, 0, 'f', 3));

    QList<QUrl> frames;
    for (int i = 0; i < jpegs.size(); ++i) {
        QUrl frame = QUrl::fromLocalFile(segmentPath);
        frame.setFragment(QStringLiteral("frame=%1").arg(i));
        frames << frame;
    }

    // Random access: a fresh order of captures, each read whole.
    QList<int> order;
    for (int i = 0; i < accesses; ++i)
        order << int(QRandomGenerator::global()->bounded(jpegs.size()));
    QList<QUrl> randomFrames, randomJpegs;
    for (const int i : std::as_const(order)) {
        randomFrames << frames.at(i);
        randomJpegs << jpegs.at(i);
    }
    const QList<double> frameTimes = readTimes(randomFrames, {});
    const QList<double> jpegTimes = readTimes(randomJpegs, {});
    print(QStringLiteral(
        "random access (whole picture): archived p50 %1 ms p95 %2 ms (target p95 <= 150); JPEG p50 %3 ms p95 %4 ms")
              .arg(percentile(frameTimes, 0.5), 0, 'f', 1)
              .arg(percentile(frameTimes, 0.95), 0, 'f', 1)
              .arg(percentile(jpegTimes, 0.5), 0, 'f', 1)
              .arg(percentile(jpegTimes, 0.95), 0, 'f', 1));

    // Stepping: every capture in order, as a held key in the viewer reads them.
    const auto stepping = [](const QList<double> &times) {
        double total = 0;
        for (const double t : times)
            total += t;
        return times.size() / (total / 1000.0);
    };
    const double frameFps = stepping(readTimes(frames, {}));
    const double jpegFps = stepping(readTimes(jpegs, {}));
    print(QStringLiteral("stepping: archived %1 captures/s (target >= 20), JPEG %2 captures/s, ratio %3")
              .arg(frameFps, 0, 'f', 1)
              .arg(jpegFps, 0, 'f', 1)
              .arg(frameFps / jpegFps, 0, 'f', 2));

    // Recognition on every Nth capture: decoded frames and a quality-80 re-encode,
    // each written as a quality-100 JPEG for the recogniser, against the original.
    if (ocrEvery > 0) {
        Refinery refinery;
        int reference = 0, fromFrames = 0, fromReencode = 0;
        for (int i = 0; i < jpegs.size(); i += ocrEvery) {
            const QHash<QString, int> original = wordsOf(refinery, jpegs.at(i).toLocalFile());
            const auto picture = readCapturePicture(decoder, frames.at(i));
            const QString framePath = scratch.filePath(QStringLiteral("frame.jpg"));
            const QString reencodedPath = scratch.filePath(QStringLiteral("q80.jpg"));
            if (!picture || !picture->save(framePath, "JPG", 100)
                || !QImage(jpegs.at(i).toLocalFile()).save(reencodedPath, "JPG", 80))
                continue;
            reference += totalWords(original);
            fromFrames += commonWords(original, wordsOf(refinery, framePath));
            fromReencode += commonWords(original, wordsOf(refinery, reencodedPath));
        }
        print(QStringLiteral(
            "OCR word recall against the JPEG (%1 words): archived %2%, JPEG q80 re-encode %3% (noise floor)")
                  .arg(reference)
                  .arg(100.0 * fromFrames / qMax(1, reference), 0, 'f', 1)
                  .arg(100.0 * fromReencode / qMax(1, reference), 0, 'f', 1));
    }
    return 0;
}
