// The archive on a recorded session (a folder of JPEG captures, in order): room taken
// before and after, encode CPU, OCR word recall on decoded frames against the JPEG
// (beside a JPEG quality-80 re-encode, the noise floor of recognition itself), random
// access to one archived capture and stepping through them. Reading goes through the
// views' image provider as the capture viewer asks it: the capture shown and its
// neighbours (two ahead in the direction of travel, one behind) at once, at the size
// the viewer draws. The reference for the reading figures is the same reading of the
// JPEG files, measured in the same run.
//
//   bench_archive FOLDER [--ocr-every N] [--access N] [--view WxH]
//                 [--preset NAME] [--crf N] [--keyint N] [--lookahead N] [--x265 KEY=VALUE:...]
//   --view     the size the viewer draws at (default: the whole picture, as in a
//              maximised viewer on the screen it was taken on)
//   --preset, --crf, --keyint, --lookahead, --x265  encode with these instead of
//              the archive's own
#include "recognition/Refinery.h"
#include "store/CaptureDecoder.h"
#include "store/CapturePicture.h"
#include "store/SegmentWriter.h"
#include "views/CapturePictures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QQuickTextureFactory>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QWaitCondition>

#include <algorithm>
#include <cstdio>
#include <memory>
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

// Pictures asked of the views' image provider as the viewer's QML images ask them,
// each kept while it is wanted, as Qt's pixmap cache keeps it.
class ViewerPictures
{
public:
    explicit ViewerPictures(QSize size)
        : m_size(size)
        , m_provider(std::make_unique<CapturePictureProvider>())
    {
        m_clock.start();
    }
    ~ViewerPictures()
    {
        m_provider.reset(); // waits for its threads
        for (const Request &request : std::as_const(m_requests))
            delete request.response;
        qDeleteAll(m_dropped);
    }

    // Asks for the pictures not asked for yet; forgets the others.
    void want(const QList<QUrl> &locations)
    {
        // A response is still in its thread while it signals that it finished: one
        // is deleted well after that (as Qt's pixmap reader deletes it later).
        for (auto it = m_dropped.begin(); it != m_dropped.end();) {
            if (finishedLongAgo(*it)) {
                {
                    QMutexLocker locker(&m_mutex);
                    m_done.remove(*it); // its address may come again
                }
                delete *it;
                it = m_dropped.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = m_requests.begin(); it != m_requests.end();) {
            if (!locations.contains(it.key())) {
                m_dropped << it->response;
                it = m_requests.erase(it);
            } else {
                ++it;
            }
        }
        for (const QUrl &location : locations) {
            if (m_requests.contains(location))
                continue;
            const QString id = pictureUrl(location).toString().mid(QStringLiteral("image://capture/").size());
            QQuickImageResponse *response = m_provider->requestImageResponse(id, m_size);
            QObject::connect(
                response, &QQuickImageResponse::finished, response,
                [this, response] {
                    QMutexLocker locker(&m_mutex);
                    m_done.insert(response, m_clock.nsecsElapsed());
                    m_finished.wakeAll();
                },
                Qt::DirectConnection);
            m_requests.insert(location, Request {response});
        }
    }

    // Waits for the picture of `location` (asked for); whether it is one.
    bool waitFor(const QUrl &location)
    {
        QQuickImageResponse *response = m_requests.value(location).response;
        {
            // A response may finish before its signal is connected (Qt's pixmap reader
            // looks at a private flag for that): one that has not said so after a
            // while is looked at directly.
            QMutexLocker locker(&m_mutex);
            while (!m_done.contains(response)) {
                if (!m_finished.wait(&m_mutex, 5) && answered(response))
                    break;
            }
        }
        if (!response->errorString().isEmpty()) {
            print(QStringLiteral("cannot read %1: %2").arg(location.toString(), response->errorString()));
            return false;
        }
        std::unique_ptr<QQuickTextureFactory> picture(response->textureFactory());
        return picture && !picture->image().isNull();
    }

    void waitForAll()
    {
        for (auto it = m_requests.cbegin(); it != m_requests.cend(); ++it)
            waitFor(it.key());
    }

private:
    struct Request
    {
        QQuickImageResponse *response = nullptr;
    };
    static bool answered(QQuickImageResponse *response)
    {
        if (!response->errorString().isEmpty())
            return true;
        std::unique_ptr<QQuickTextureFactory> picture(response->textureFactory());
        return picture && !picture->image().isNull();
    }
    bool finishedLongAgo(QQuickImageResponse *response)
    {
        QMutexLocker locker(&m_mutex);
        return m_done.contains(response) && m_clock.nsecsElapsed() - m_done.value(response) > 500'000'000;
    }

    QSize m_size;
    std::unique_ptr<CapturePictureProvider> m_provider;
    QHash<QUrl, Request> m_requests;
    QList<QQuickImageResponse *> m_dropped;
    QMutex m_mutex;
    QWaitCondition m_finished;
    QElapsedTimer m_clock;
    QHash<QQuickImageResponse *, qint64> m_done; // when each finished
};

// What the viewer showing capture `index` asks for, the shown one first: two ahead in
// the direction of travel and one behind.
QList<QUrl> viewerWants(const QList<QUrl> &captures, qsizetype index, int direction)
{
    QList<QUrl> wanted {captures.at(index)};
    for (const qsizetype offset : {qsizetype(direction), qsizetype(2 * direction), qsizetype(-direction)}) {
        if (index + offset >= 0 && index + offset < captures.size())
            wanted << captures.at(index + offset);
    }
    return wanted;
}

struct AccessFigures
{
    QList<double> ms; // to the picture shown
    double cpuMs = 0; // per opening, all threads
};

// The viewer opened on each capture of `order` in turn: the time to its picture, then
// its neighbours left to finish. Afresh, no decoder holds its segment (another hour's
// capture); otherwise the provider is kept from one opening to the next, as the
// program keeps it (a capture of the hour last shown).
AccessFigures openEach(const QList<QUrl> &captures, const QList<int> &order, QSize size, bool afresh)
{
    AccessFigures figures;
    const double cpuStart = processCpuSeconds();
    auto kept = std::make_unique<ViewerPictures>(size);
    for (const int index : order) {
        if (afresh)
            kept = std::make_unique<ViewerPictures>(size);
        ViewerPictures &pictures = *kept;
        QElapsedTimer timer;
        timer.start();
        pictures.want(viewerWants(captures, index, 1));
        pictures.waitFor(captures.at(index));
        figures.ms << double(timer.nsecsElapsed()) / 1e6;
        pictures.waitForAll();
    }
    figures.cpuMs = (processCpuSeconds() - cpuStart) * 1000 / qMax<qsizetype>(1, order.size());
    return figures;
}

// One capture read alone to a picture of `size` by a new decoder, as in the issue's
// figure of random access: each of `order` in turn, opening its file anew.
QList<double> readEachAlone(const QList<QUrl> &captures, const QList<int> &order, QSize size)
{
    QList<double> ms;
    for (const int index : order) {
        QElapsedTimer timer;
        timer.start();
        CaptureDecoder decoder;
        const auto picture = readCapturePicture(decoder, captures.at(index), size);
        ms << double(timer.nsecsElapsed()) / 1e6;
        if (!picture)
            std::fprintf(stderr, "bench_archive: %s\n", qPrintable(picture.error()));
    }
    return ms;
}

struct SteppingFigures
{
    double perSecond = 0;
    QList<double> ms; // each step to its picture
    double cpuMs = 0; // per step, all threads
};

// Every capture in turn, from one end to the other, each step taken as soon as the
// shown picture is ready: a held key on a viewer that keeps up.
SteppingFigures stepThrough(const QList<QUrl> &captures, int direction, QSize size)
{
    SteppingFigures figures;
    ViewerPictures pictures(size);
    const double cpuStart = processCpuSeconds();
    QElapsedTimer all;
    all.start();
    for (qsizetype n = 0; n < captures.size(); ++n) {
        const qsizetype index = direction > 0 ? n : captures.size() - 1 - n;
        QElapsedTimer step;
        step.start();
        pictures.want(viewerWants(captures, index, direction));
        pictures.waitFor(captures.at(index));
        figures.ms << double(step.nsecsElapsed()) / 1e6;
    }
    figures.perSecond = double(captures.size()) / (double(all.nsecsElapsed()) / 1e9);
    figures.cpuMs = (processCpuSeconds() - cpuStart) * 1000 / qMax<qsizetype>(1, captures.size());
    return figures;
}

QString argument(const QStringList &args, const QString &name)
{
    const qsizetype at = args.indexOf(name);
    return at > 0 ? args.value(at + 1) : QString();
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fputs("usage: bench_archive FOLDER [--ocr-every N] [--access N] [--view WxH] [--preset NAME] [--crf N] "
                   "[--keyint N] [--lookahead N] [--x265 PARAMETERS]\n",
            stderr);
        return 2;
    }
    const QString ocrEveryArgument = argument(args, QStringLiteral("--ocr-every"));
    const int ocrEvery = ocrEveryArgument.isEmpty() ? 10 : ocrEveryArgument.toInt();
    const QString accessArgument = argument(args, QStringLiteral("--access"));
    const int accesses = accessArgument.isEmpty() ? 60 : accessArgument.toInt();
    QSize view;
    if (const QStringList sides = argument(args, QStringLiteral("--view")).split(u'x'); sides.size() == 2)
        view = QSize(sides.at(0).toInt(), sides.at(1).toInt());
    SegmentEncoding encoding;
    if (const QString preset = argument(args, QStringLiteral("--preset")); !preset.isEmpty())
        encoding.preset = preset;
    if (const QString crf = argument(args, QStringLiteral("--crf")); !crf.isEmpty())
        encoding.crf = crf.toInt();
    if (const QString keyint = argument(args, QStringLiteral("--keyint")); !keyint.isEmpty())
        encoding.keyFrameInterval = keyint.toInt();
    if (const QString lookahead = argument(args, QStringLiteral("--lookahead")); !lookahead.isEmpty())
        encoding.lookahead = lookahead.toInt();
    if (const QString parameters = argument(args, QStringLiteral("--x265")); !parameters.isEmpty())
        encoding.extraParameters = parameters;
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
        auto writer = SegmentWriter::create(segmentPath, size, encoding);
        if (!writer) {
            print(writer.error());
            return 1;
        }
        for (qsizetype n = 0; n < jpegs.size(); ++n) {
            const QUrl &jpeg = jpegs[n];
            const auto planes = decoder.decode(jpeg);
            if (!planes || !writer.value()->add(planes.value(), n)) {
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
    print(QStringLiteral("encoding: preset %1, CRF %2, a key frame every %3, lookahead %4%5")
              .arg(encoding.preset)
              .arg(encoding.crf)
              .arg(encoding.keyFrameInterval)
              .arg(encoding.lookahead)
              .arg(encoding.extraParameters.isEmpty() ? QString() : QStringLiteral(", ") + encoding.extraParameters));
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

    const QSize drawn = fittedPictureSize(size, view);
    print(
        QStringLiteral("reading: pictures of %1 x %2, as the viewer asks them").arg(drawn.width()).arg(drawn.height()));

    // Random access: the viewer opened on captures in a random order.
    QList<int> order;
    for (int i = 0; i < accesses; ++i)
        order << int(QRandomGenerator::global()->bounded(jpegs.size()));
    {
        const QList<double> frameAlone = readEachAlone(frames, order, view);
        const QList<double> jpegAlone = readEachAlone(jpegs, order, view);
        print(QStringLiteral("random access, one capture alone, new decoder: archived p50 %1 ms p95 %2 ms "
                             "(target p95 <= 150); JPEG p50 %3 ms p95 %4 ms")
                  .arg(percentile(frameAlone, 0.5), 0, 'f', 1)
                  .arg(percentile(frameAlone, 0.95), 0, 'f', 1)
                  .arg(percentile(jpegAlone, 0.5), 0, 'f', 1)
                  .arg(percentile(jpegAlone, 0.95), 0, 'f', 1));
    }
    for (const bool afresh : {true, false}) {
        const AccessFigures frameAccess = openEach(frames, order, view, afresh);
        const AccessFigures jpegAccess = openEach(jpegs, order, view, afresh);
        print(QStringLiteral("random access, %1: archived p50 %2 ms p95 %3 ms (target p95 <= 150), %4 CPU ms; "
                             "JPEG p50 %5 ms p95 %6 ms, %7 CPU ms (CPU: all threads, the neighbours' too)")
                  .arg(afresh ? QStringLiteral("afresh") : QStringLiteral("provider kept"))
                  .arg(percentile(frameAccess.ms, 0.5), 0, 'f', 1)
                  .arg(percentile(frameAccess.ms, 0.95), 0, 'f', 1)
                  .arg(frameAccess.cpuMs, 0, 'f', 1)
                  .arg(percentile(jpegAccess.ms, 0.5), 0, 'f', 1)
                  .arg(percentile(jpegAccess.ms, 0.95), 0, 'f', 1)
                  .arg(jpegAccess.cpuMs, 0, 'f', 1));
    }

    // Stepping: every capture in order, forward and back (the list's way, newest first).
    for (const int direction : {1, -1}) {
        const SteppingFigures frameSteps = stepThrough(frames, direction, view);
        const SteppingFigures jpegSteps = stepThrough(jpegs, direction, view);
        print(QStringLiteral("stepping %1: archived %2 captures/s (target >= 20), step p95 %3 ms, %4 CPU ms; "
                             "JPEG %5 captures/s, step p95 %6 ms, %7 CPU ms; ratio %8")
                  .arg(direction > 0 ? QStringLiteral("forward") : QStringLiteral("back"))
                  .arg(frameSteps.perSecond, 0, 'f', 1)
                  .arg(percentile(frameSteps.ms, 0.95), 0, 'f', 1)
                  .arg(frameSteps.cpuMs, 0, 'f', 1)
                  .arg(jpegSteps.perSecond, 0, 'f', 1)
                  .arg(percentile(jpegSteps.ms, 0.95), 0, 'f', 1)
                  .arg(jpegSteps.cpuMs, 0, 'f', 1)
                  .arg(frameSteps.perSecond / jpegSteps.perSecond, 0, 'f', 2));
    }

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
