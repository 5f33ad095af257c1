// Cost of one capture tick on a 1920x1080 screen: grab, JPEG, text recognition and save,
// each in CPU seconds and wall time, beside the tesseract command-line tool run on the
// same JPEG in the same run. Then the memory of a long run of ticks.
//
//   bench_ocr [--ticks N] [--repeats N] [--omp-default]
//   bench_ocr --truth DIR [--truth DIR...]
//
// With --truth, reads instead the screens of each DIR whose true text is known (DIR/frames/NNN.jpg,
// DIR/truth/NNN.txt, DIR/frames.tsv naming each frame's category) as a whole-screen reading and
// with the tesseract tool, and prints by category how much of the truth each finds and its CPU.
//
// Starts its own Xvfb. Everything runs on the main thread, so the thread's CPU clock is
// the tick's whole cost (the X server's share of a grab is not counted).
#include "app/ProcessSetup.h"
#include "capture/JpegEncoder.h"
#include "capture/ScreenCapture.h"
#include "capture/ScreenSource.h"
#include "recognition/Refinery.h"
#include "recognition/ScreenReader.h"
#include "store/Persistence.h"

#include "StdoutCapture.h"
#include "TestEnvironment.h"
#include "TestWindow.h"
#include "TruthScore.h"
#include "XvfbServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QSaveFile>

#include <dlfcn.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>

using namespace glintmere;

namespace {

const QSize screenSize(1920, 1080);

struct Cost
{
    double cpu = 0; // seconds of CPU
    double wall = 0; // seconds
    Cost &operator+=(const Cost &other)
    {
        cpu += other.cpu;
        wall += other.wall;
        return *this;
    }
};

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double processCpuSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

Cost measure(const std::function<void()> &work)
{
    QElapsedTimer wall;
    const double cpuBefore = threadCpuSeconds();
    wall.start();
    work();
    return {threadCpuSeconds() - cpuBefore, double(wall.nsecsElapsed()) / 1e9};
}

qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Words of an ordinary desktop: mail, code, documents.
const QStringList vocabulary
    = QStringLiteral("the capture engine writes every frame to disk before recognition starts and keeps the store "
                     "consistent when the machine sleeps meeting notes quarterly report invoice customer order shipped "
                     "function return value error warning build passed failed pull request review merge branch commit "
                     "schedule tomorrow morning project budget design draft approved pending calendar reminder folder "
                     "settings network display window terminal editor browser download upload search results page")
          .split(QLatin1Char(' '));

QString sentence(QRandomGenerator &random, int words)
{
    QStringList picked;
    for (int i = 0; i < words; ++i)
        picked.append(vocabulary[random.bounded(int(vocabulary.size()))]);
    return picked.join(QLatin1Char(' '));
}

// A screen with text over `coverage` of its height and width: 1.0 is a full screen of
// 15-pixel text (a terminal or an editor), 0.5 a quarter of it, 0 a blank desktop.
QImage textScreen(double coverage, quint32 randomStart)
{
    QImage image(screenSize, QImage::Format_RGB32);
    image.fill(QColor(0xf6, 0xf5, 0xf4));
    if (coverage <= 0)
        return image;
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(15);
    painter.setFont(font);
    painter.setPen(QColor(0x24, 0x1f, 0x31));
    QRandomGenerator random(randomStart);
    const int lineHeight = 22;
    const int bottom = int(screenSize.height() * coverage);
    const int wordsPerLine = int(22 * coverage);
    for (int y = 30; y < bottom - 10; y += lineHeight)
        painter.drawText(20, y, sentence(random, wordsPerLine));
    return image;
}

struct TickCosts
{
    Cost grab, jpeg, ocr, save, whole;
    double ocrProcessCpu = 0; // CPU of every thread of the process during recognition
    QUrl location;
    QImage picture; // the grab
    QStringList lines;
};

// One tick as the engine runs it, stage by stage.
TickCosts runTick(
    ScreenSource &source, PersistenceController &store, Refinery &refinery, const QString &prefix, int second)
{
    TickCosts costs;
    QImage image;
    QByteArray jpeg;
    costs.grab = measure([&] {
        const auto displays = source.activeDisplays();
        image = source.grab(displays->first()).value();
    });
    costs.picture = image;
    costs.jpeg = measure([&] {
        jpeg = JpegEncoder().encode(image).value();
        QSaveFile file(prefix + QStringLiteral("%1_1.jpg").arg(second));
        file.open(QIODevice::WriteOnly);
        file.write(jpeg);
        file.commit();
        costs.location = QUrl::fromLocalFile(file.fileName());
    });
    const double processCpuBefore = processCpuSeconds(RUSAGE_SELF);
    // Read from the grab, as the engine's ticks do; the file is the record.
    costs.ocr = measure([&] {
        const auto lines = refinery.recognizeScreen(image);
        costs.lines = lines ? lineTexts(textLinesOf(lines.value())) : QStringList();
    });
    costs.ocrProcessCpu = processCpuSeconds(RUSAGE_SELF) - processCpuBefore;
    costs.save = measure([&] { store.saveScreenshot(costs.location, MediaTime::make(second, 1), costs.lines); });
    costs.whole = costs.grab;
    costs.whole += costs.jpeg;
    costs.whole += costs.ocr;
    costs.whole += costs.save;
    return costs;
}

struct ToolRun
{
    Cost cost;
    QStringList lines;
};

ToolRun runTesseractTool(const QString &jpegPath, bool ompDefault)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (ompDefault)
        environment.remove(QStringLiteral("OMP_THREAD_LIMIT"));
    tool.setProcessEnvironment(environment);
    ToolRun run;
    QElapsedTimer wall;
    const double cpuBefore = processCpuSeconds(RUSAGE_CHILDREN);
    wall.start();
    tool.start(QStringLiteral("tesseract"), {jpegPath, QStringLiteral("stdout")});
    tool.waitForFinished(-1);
    run.cost = {processCpuSeconds(RUSAGE_CHILDREN) - cpuBefore, double(wall.nsecsElapsed()) / 1e9};
    for (const QString &line : QString::fromUtf8(tool.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (!line.isEmpty() && line != QStringLiteral("\f"))
            run.lines.append(line);
    }
    return run;
}

void print(const char *format, auto... values)
{
    std::printf(format, values...);
    std::fflush(stdout);
}

const char *verdict(bool met)
{
    return met ? "met" : "MISSED";
}

// A screen whose true text is known.
struct TruthFrame
{
    QString jpeg;
    QString category;
    QString truth;
};

QList<TruthFrame> truthFrames(const QString &folder)
{
    QList<TruthFrame> frames;
    QFile list(folder + QStringLiteral("/frames.tsv"));
    if (!list.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "bench_ocr: %s: %s\n", qPrintable(list.fileName()), qPrintable(list.errorString()));
        return frames;
    }
    const QList<QByteArray> rows = list.readAll().split('\n');
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QList<QByteArray> fields = rows[i].split('\t');
        if (fields.size() < 2)
            continue;
        const QString name = QString::fromUtf8(fields[0]);
        QFile truth(
            folder + QStringLiteral("/truth/") + QString(name).replace(QStringLiteral(".jpg"), QStringLiteral(".txt")));
        if (!truth.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "bench_ocr: %s: %s\n", qPrintable(truth.fileName()), qPrintable(truth.errorString()));
            continue;
        }
        frames << TruthFrame {folder + QStringLiteral("/frames/") + name, QString::fromUtf8(fields[1]),
            QString::fromUtf8(truth.readAll())};
    }
    return frames;
}

struct CategoryFigures
{
    int frames = 0;
    TruthScore ours, tool;
    double oursCpu = 0, toolCpu = 0;
};

void printFigures(const char *name, const CategoryFigures &figures)
{
    const TruthScore &a = figures.ours, &t = figures.tool;
    print("%-12s %4d  %6.4f %6.4f  %6.4f %6.4f %5lld  %6.4f %6.4f %5lld  %6.3fs %6.3fs %5.2f\n", name, figures.frames,
        a.wordShare(), t.wordShare(), a.numberShare(), t.numberShare(), a.numbers, a.lineShare(), t.lineShare(),
        a.lines, figures.oursCpu / figures.frames, figures.toolCpu / figures.frames, figures.oursCpu / figures.toolCpu);
}

// Whole-screen readings of screens with known text, beside the tesseract tool's.
int compareWithTruth(const QStringList &folders)
{
    Refinery refinery(QStringLiteral("eng"));
    {
        // The first recognition loads the model: not counted.
        StdoutCapture quiet;
        refinery.recognizePicture(textScreen(0.2, 7).copy(0, 0, 400, 120));
    }
    std::map<QString, CategoryFigures> byCategory;
    CategoryFigures all;
    for (const QString &folder : folders) {
        for (const TruthFrame &frame : truthFrames(folder)) {
            Expected<QList<TextLine>> lines = QList<TextLine>();
            const Cost ours = measure([&] { lines = refinery.recognizeFile(frame.jpeg, Refinery::Sequence::Alone); });
            if (!lines) {
                std::fprintf(stderr, "bench_ocr: %s\n", qPrintable(lines.error()));
                return 1;
            }
            QStringList texts;
            for (const TextLine &line : lines.value())
                texts << line.text;
            const ToolRun tool = runTesseractTool(frame.jpeg, false);
            for (CategoryFigures *figures : {&byCategory[frame.category], &all}) {
                ++figures->frames;
                figures->ours += scoreReading(frame.truth, texts.join(QLatin1Char('\n')));
                figures->tool += scoreReading(frame.truth, tool.lines.join(QLatin1Char('\n')));
                figures->oursCpu += ours.cpu;
                figures->toolCpu += tool.cost.cpu;
            }
        }
    }
    if (all.frames == 0)
        return 1;
    print("Whole-screen reading (r) beside the tesseract tool (t) on screens with known text:\n");
    print("%-12s %4s  %6s %6s  %6s %6s %5s  %6s %6s %5s  %7s %7s %5s\n", "category", "n", "words", "t", "nums", "t",
        "of", "lines", "t", "of", "cpu r", "cpu t", "r/t");
    double worstCategory = 1.0;
    for (const auto &[category, figures] : byCategory) {
        printFigures(qPrintable(category), figures);
        worstCategory = std::min(worstCategory, figures.ours.wordShare());
    }
    printFigures("all", all);
    const double cpuRatio = all.oursCpu / all.toolCpu;
    print("\nTargets:\n");
    print(
        "  all words       %6.4f  (at least 0.98: %s)\n", all.ours.wordShare(), verdict(all.ours.wordShare() >= 0.98));
    print("  number tokens   %6.4f  (at least 0.98: %s)\n", all.ours.numberShare(),
        verdict(all.ours.numberShare() >= 0.98));
    print(
        "  lines whole     %6.4f  (at least 0.92: %s)\n", all.ours.lineShare(), verdict(all.ours.lineShare() >= 0.92));
    print("  worst category  %6.4f  words (at least 0.96: %s)\n", worstCategory, verdict(worstCategory >= 0.96));
    print("  CPU / tool      %6.2fx (at most 1.5x: %s)\n", cpuRatio, verdict(cpuRatio <= 1.5));
    print("  peak memory     %6.1f MB (at most 300 MB: %s)\n", statusKiB("VmHWM:") / 1024.0,
        verdict(statusKiB("VmHWM:") <= 300 * 1024));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    ensureSingleThreadedOcr(argv);
    qputenv("QT_QPA_PLATFORM", "offscreen"); // the fixtures are drawn off screen; grabs go to Xvfb
    QGuiApplication app(argc, argv);
    int ticks = 60;
    int repeats = 3;
    bool ompDefault = false;
    const QStringList args = app.arguments();
    QStringList truthFolders;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--truth") && i + 1 < args.size())
            truthFolders << args[++i];
    }
    if (!truthFolders.isEmpty())
        return compareWithTruth(truthFolders);
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--ticks") && i + 1 < args.size())
            ticks = std::max(11, args[++i].toInt());
        else if (args[i] == QStringLiteral("--repeats") && i + 1 < args.size())
            repeats = std::max(1, args[++i].toInt());
        else if (args[i] == QStringLiteral("--omp-default"))
            ompDefault = true;
    }

    TestEnvironment environment;
    XvfbServer server(screenSize);
    if (!server.isRunning()) {
        std::fprintf(stderr, "bench_ocr: %s\n", qPrintable(server.error()));
        return 1;
    }
    qputenv("DISPLAY", server.display().toUtf8());
    qputenv("GLINTMERE_SCREEN_SOURCE", "x11");
    const std::unique_ptr<ScreenSource> source = ScreenSource::createForSession();
    const QString captures = environment.home() + QStringLiteral("/captures/");
    QDir().mkpath(captures);
    PersistenceController store(environment.home() + QStringLiteral("/bench.sqlite"));
    Refinery refinery(QStringLiteral("eng"));

    using OmpThreadLimit = int (*)();
    const auto ompThreadLimit = reinterpret_cast<OmpThreadLimit>(dlsym(RTLD_DEFAULT, "omp_get_thread_limit"));
    print("OpenMP: OMP_THREAD_LIMIT=%s in the environment, the runtime's thread limit is %d\n",
        qgetenv("OMP_THREAD_LIMIT").constData(), ompThreadLimit ? ompThreadLimit() : -1);

    // The first recognition loads the model; later ones reuse it.
    auto smallSample = [&](quint32 randomStart) {
        const QString path = captures + QStringLiteral("sample-%1.jpg").arg(randomStart);
        textScreen(0.2, randomStart).copy(0, 0, 400, 120).save(path, "JPEG", 85);
        return QUrl::fromLocalFile(path);
    };
    const QUrl firstSample = smallSample(7), secondSample = smallSample(8);
    Cost firstCall, warmCall;
    {
        StdoutCapture quiet;
        firstCall = measure([&] { refinery.recognizeText(firstSample); });
        warmCall = measure([&] { refinery.recognizeText(secondSample); });
    }
    print("Engine start-up: first recognition of a small image %.3f s CPU, the next one %.3f s CPU "
          "(start-up paid once, not per tick: %s)\n",
        firstCall.cpu, warmCall.cpu, verdict(warmCall.cpu < firstCall.cpu / 2));

    struct Screen
    {
        const char *name;
        double coverage;
    };
    const Screen screens[] = {{"dense", 1.0}, {"quarter", 0.5}, {"blank", 0.0}};
    double denseChangedCpu = 0, denseUnchangedCpu = 0;
    double worstOcrRatio = 0, worstTickRatio = 0, worstOcrCpuRatio = 0, worstTickCpuRatio = 0;
    int second = 1'000'000;

    print("\nBest of %d for recognition and the tesseract tool (t); the unchanged tick follows the changed one.\n",
        repeats);
    print("%-8s %-10s %-5s %9s %9s %9s %9s %9s | %9s %7s %7s  %s\n", "screen", "tick", "", "grab", "jpeg", "ocr",
        "save", "tick", "tesseract", "ocr/t", "tick/t", "same text as t");
    for (const Screen &screen : screens) {
        TestWindow window(server, QPoint(0, 0), textScreen(screen.coverage, 42));
        if (!window.isShown()) {
            std::fprintf(stderr, "bench_ocr: %s\n", qPrintable(window.error()));
            return 1;
        }
        TickCosts changed, unchanged;
        {
            StdoutCapture quiet; // the ticks' console lines
            changed = runTick(*source, store, refinery, captures, ++second);
            unchanged = runTick(*source, store, refinery, captures, ++second);
        }
        // On a shared machine one wall time is noise: recognition and the tool take turns,
        // and each keeps its best. Each repeat reads the grab as a screen seen for the
        // first time (a reader of its own), as the changed tick did: the screen's own
        // reader would find nothing changed.
        Cost ours = changed.ocr;
        ToolRun tool = runTesseractTool(changed.location.toLocalFile(), false);
        for (int round = 1; round < repeats; ++round) {
            StdoutCapture quiet;
            ScreenReader firstSight;
            const Cost again = measure([&] { refinery.recognizeScreen(changed.picture, &firstSight); });
            ours = {std::min(ours.cpu, again.cpu), std::min(ours.wall, again.wall)};
            const ToolRun toolAgain = runTesseractTool(changed.location.toLocalFile(), false);
            tool.cost = {std::min(tool.cost.cpu, toolAgain.cost.cpu), std::min(tool.cost.wall, toolAgain.cost.wall)};
        }
        const double tickWall = changed.grab.wall + changed.jpeg.wall + ours.wall + changed.save.wall;
        const double tickCpu = changed.grab.cpu + changed.jpeg.cpu + ours.cpu + changed.save.cpu;
        const double ocrRatio = ours.wall / tool.cost.wall;
        const double tickRatio = tickWall / tool.cost.wall;
        if (screen.coverage > 0) {
            worstOcrRatio = std::max(worstOcrRatio, ocrRatio);
            worstTickRatio = std::max(worstTickRatio, tickRatio);
            worstOcrCpuRatio = std::max(worstOcrCpuRatio, ours.cpu / tool.cost.cpu);
            worstTickCpuRatio = std::max(worstTickCpuRatio, tickCpu / tool.cost.cpu);
        }
        if (screen.coverage == 1.0) {
            denseChangedCpu = changed.whole.cpu;
            denseUnchangedCpu = unchanged.whole.cpu;
        }
        auto row
            = [&](const char *kind, const char *unit, double grab, double jpeg, double ocr, double save, double whole) {
                  print("%-8s %-10s %-5s %8.3fs %8.3fs %8.3fs %8.3fs %8.3fs", screen.name, kind, unit, grab, jpeg, ocr,
                      save, whole);
              };
        row("changed", "cpu", changed.grab.cpu, changed.jpeg.cpu, ours.cpu, changed.save.cpu, tickCpu);
        print(" | %8.3fs %7.2f %7.2f  %s (%lld lines)\n", tool.cost.cpu, ours.cpu / tool.cost.cpu,
            tickCpu / tool.cost.cpu, tool.lines == changed.lines ? "yes" : "no", qint64(changed.lines.size()));
        row("changed", "wall", changed.grab.wall, changed.jpeg.wall, ours.wall, changed.save.wall, tickWall);
        print(" | %8.3fs %7.2f %7.2f\n", tool.cost.wall, ocrRatio, tickRatio);
        row("unchanged", "cpu", unchanged.grab.cpu, unchanged.jpeg.cpu, unchanged.ocr.cpu, unchanged.save.cpu,
            unchanged.whole.cpu);
        print(" |\n");
        print("%-8s recognition per capture: %.3f CPU s (%.1f%% of the tick); the whole process used %.3f CPU s "
              "meanwhile (one thread: %s)\n",
            screen.name, changed.ocr.cpu, 100.0 * changed.ocr.cpu / changed.whole.cpu, changed.ocrProcessCpu,
            verdict(changed.ocrProcessCpu < changed.ocr.cpu * 1.05 + 0.01));
        if (ompDefault && screen.coverage == 1.0) {
            const ToolRun defaultThreads = runTesseractTool(changed.location.toLocalFile(), true);
            print("%-8s tesseract with OpenMP's default threading: %.3f s wall, %.3f CPU s\n", screen.name,
                defaultThreads.cost.wall, defaultThreads.cost.cpu);
        }
    }

    print("\nTargets (the worse of the dense and quarter screens):\n");
    print("  unchanged tick / changed tick, CPU:   %5.1f%%  (at most 5%%: %s)\n",
        100.0 * denseUnchangedCpu / denseChangedCpu, verdict(denseUnchangedCpu <= 0.05 * denseChangedCpu));
    print("  OCR stage / tesseract tool, wall:     %5.2fx  (at most 1.0x: %s); CPU %.2fx\n", worstOcrRatio,
        verdict(worstOcrRatio <= 1.0), worstOcrCpuRatio);
    print("  whole tick / tesseract tool, wall:    %5.2fx  (under 1.15x: %s); CPU %.2fx\n", worstTickRatio,
        verdict(worstTickRatio < 1.15), worstTickCpuRatio);

    // A long run: every tick sees a changed screen, so every tick recognises.
    print("\n%d ticks of a changing quarter-text screen:\n", ticks);
    qint64 rssAt10 = 0, rssAtEnd = 0;
    double cpuTotal = 0;
    for (int tick = 1; tick <= ticks; ++tick) {
        TestWindow window(server, QPoint(0, 0), textScreen(0.5, quint32(1000 + tick)));
        StdoutCapture quiet;
        cpuTotal += runTick(*source, store, refinery, captures, ++second).whole.cpu;
        if (tick == 10)
            rssAt10 = statusKiB("VmRSS:");
    }
    rssAtEnd = statusKiB("VmRSS:");
    print("  CPU per tick %.3f s\n", cpuTotal / ticks);
    print("  resident memory: %.1f MB after tick 10, %.1f MB after tick %d (growth %.1f MB, at most 10 MB: %s); "
          "peak %.1f MB\n",
        rssAt10 / 1024.0, rssAtEnd / 1024.0, ticks, (rssAtEnd - rssAt10) / 1024.0,
        verdict(rssAtEnd - rssAt10 <= 10 * 1024), statusKiB("VmHWM:") / 1024.0);
    return 0;
}
