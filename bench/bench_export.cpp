// Exports a generated day of 1920 x 1080 text-heavy captures through the store and
// the timelapse export, and encodes the same JPEG sequence with the ffmpeg
// command-line tool to the same codec and settings, in the same run.
//
//   bench_export [FRAMES]                 (default 300)
//   bench_export --first-pass FRAMES      only the background movie, e.g. a full day of 17280

#include "app/ProcessSetup.h"
#include "capture/JpegEncoder.h"
#include "core/AppEvents.h"
#include "export/FrameWriter.h"
#include "export/VideoSettings.h"
#include "store/Persistence.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace glintmere;

namespace {

constexpr QSize captureSize(1920, 1080);

// A screen of prose that scrolls by one line per capture, with a clock, as a day
// of reading and writing looks: every capture differs, most of it only a little.
QImage drawCapture(int index, const QStringList &text)
{
    QImage image(captureSize, QImage::Format_RGB32);
    image.fill(QColor(250, 250, 250));
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    painter.setFont(font);
    painter.fillRect(QRect(0, 0, captureSize.width(), 28), QColor(40, 44, 52));
    painter.setPen(Qt::white);
    painter.drawText(QPoint(12, 19),
        QStringLiteral("Editor - notes.md   capture %1   %2")
            .arg(index)
            .arg(QTime(9, 0).addSecs(5 * index).toString()));
    for (int line = 0; line < 58; ++line) {
        const QString row = text[(index + line) % text.size()];
        painter.setPen(line % 7 == 3 ? QColor(170, 30, 30) : QColor(20, 20, 20));
        painter.drawText(QPoint(16, 48 + 18 * line), row.left(120));
        painter.setPen(QColor(30, 60, 160));
        painter.drawText(QPoint(980, 48 + 18 * line), row.mid(40, 110));
    }
    return image;
}

// The lines drawCapture puts on capture `index`.
QStringList linesOf(int index, const QStringList &text)
{
    QStringList lines;
    for (int line = 0; line < 58; ++line) {
        const QString row = text[(index + line) % text.size()];
        lines << row.left(120) << row.mid(40, 110);
    }
    return lines;
}

double seconds(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e9;
}

long peakResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

struct PeakRun
{
    int status = -1;
    long peakKb = -1;
};

// Runs a program to its end under /usr/bin/time and reads its peak resident memory.
PeakRun runMeasured(const QString &program, const QStringList &arguments)
{
    QTemporaryDir scratch;
    const QString figures = scratch.filePath(QStringLiteral("peak"));
    PeakRun run;
    run.status = QProcess::execute(QStringLiteral("/usr/bin/time"),
        QStringList {QStringLiteral("-o"), figures, QStringLiteral("-f"), QStringLiteral("%M"), program} + arguments);
    QFile file(figures);
    if (file.open(QIODevice::ReadOnly))
        run.peakKb = file.readAll().trimmed().split('\n').last().toLong();
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    ensureSingleThreadedOcr(argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const bool firstPassOnly = argc > 1 && QByteArray(argv[1]) == "--first-pass";
    const int framesArgument = firstPassOnly ? 2 : 1;
    const int frames = argc > framesArgument ? std::max(1, atoi(argv[framesArgument])) : 300;

    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    setApplicationIdentity();
    const QString captures = home.path() + QStringLiteral("/captures");
    const QString sequence = home.path() + QStringLiteral("/sequence");
    QDir().mkpath(captures);
    QDir().mkpath(sequence);
    QDir().mkpath(home.path() + QStringLiteral("/Documents"));
    QDir().mkpath(home.path() + QStringLiteral("/data/Glintmere"));

    QStringList text;
    for (int i = 0; i < 400; ++i)
        text << QStringLiteral("%1  The quick brown fox jumps over the lazy dog; sphinx of black quartz, judge my vow. "
                               "Pack my box with five dozen liquor jugs (%2).")
                    .arg(i, 4)
                    .arg(QString::number(i * 7919 % 10007, 16));

    // Quiet the program's console lines while it works; figures go to the real stdout.
    std::fflush(stdout);
    const int realStdout = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    const auto report = [&](const QString &line) {
        const QByteArray bytes = line.toUtf8() + '\n';
        (void)!::write(realStdout, bytes.constData(), size_t(bytes.size()));
    };

    if (firstPassOnly) {
        // The first pass reads only the first capture; the others only count.
        const QString path = QDir(captures).filePath(QStringLiteral("first_1.jpg"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(JpegEncoder().encode(drawCapture(0, text)).value()) < 0)
            return 1;
        file.close();
        const QList<QUrl> images(frames, QUrl::fromLocalFile(path));
        QElapsedTimer timer;
        timer.start();
        bool written = false;
        writeBackgroundMovie(RgbColor::blueColor(), images, [&](const Expected<QUrl> &) { written = true; });
        const double pass = seconds(timer);
        QThreadPool::globalInstance()->waitForDone();
        report(QStringLiteral("first pass only: %1 frames of 1920 x 1080 in %2 s (%3 frames/s), movie %4")
                   .arg(frames)
                   .arg(pass, 0, 'f', 3)
                   .arg(frames / pass, 0, 'f', 0)
                   .arg(written ? QStringLiteral("finished") : QStringLiteral("NOT finished")));
        report(QStringLiteral("peak memory          %1 MB").arg(peakResidentKb() / 1024.0, 0, 'f', 0));
        return written ? 0 : 1;
    }

    report(QStringLiteral("bench_export: %1 captures of %2 x %3, generating...")
               .arg(frames)
               .arg(captureSize.width())
               .arg(captureSize.height()));
    PersistenceController store(home.path() + QStringLiteral("/data/Glintmere/Glintmere.sqlite"));
    const QDateTime dayStart(QDate(2026, 3, 14), QTime(9, 0));
    JpegEncoder encoder;
    qint64 jpegBytes = 0;
    for (int i = 0; i < frames; ++i) {
        const QDateTime when = dayStart.addSecs(5 * i);
        const QString path = QDir(captures).filePath(QStringLiteral("%1_1.jpg").arg(when.toSecsSinceEpoch()));
        const auto jpeg = encoder.encode(drawCapture(i, text));
        QFile file(path);
        if (!jpeg || !file.open(QIODevice::WriteOnly) || file.write(jpeg.value()) != jpeg->size())
            return 1;
        jpegBytes += jpeg->size();
        QFile::link(path, QDir(sequence).filePath(QStringLiteral("%1.jpg").arg(i, 6, 10, QLatin1Char('0'))));
        // Its text as recognition would store it: every line on the screen.
        store.saveScreenshot(QUrl::fromLocalFile(path), MediaTime::make(when.toSecsSinceEpoch(), 1), linesOf(i, text));
    }

    bool finished = false;
    QObject context;
    AppEvents::defaultCenter().observe(AppEvents::urlForMovieCreated, &context, [&](const AppEvent &) {
        finished = true;
        app.quit();
    });
    QElapsedTimer timer;
    timer.start();
    store.createMovie(dayStart);
    const double firstPass = seconds(timer);
    timer.restart();
    app.exec();
    const double secondPass = seconds(timer);
    const long peakKb = peakResidentKb();
    if (!finished)
        return 1;
    const qint64 movieBytes = QFileInfo(home.path() + QStringLiteral("/Documents/fancy_export.mov")).size();

    // The reference: the same final encode by the command-line tool.
    const VideoSettings settings = finalVideoSettings(captureSize.width(), captureSize.height());
    QStringList arguments {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
        QStringLiteral("-y"), QStringLiteral("-framerate"), QStringLiteral("30"), QStringLiteral("-i"),
        sequence + QStringLiteral("/%06d.jpg"), QStringLiteral("-c:v"), settings.encoder};
    for (const auto &[key, value] : settings.compression)
        arguments << QLatin1Char('-') + key << value;
    arguments << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << QStringLiteral("-color_primaries")
              << QStringLiteral("bt709") << QStringLiteral("-color_trc") << QStringLiteral("bt709")
              << QStringLiteral("-colorspace") << QStringLiteral("bt709") << QStringLiteral("-color_range")
              << QStringLiteral("tv") << QStringLiteral("-movflags") << QStringLiteral("+faststart")
              << home.path() + QStringLiteral("/reference.mov");
    timer.restart();
    const PeakRun tool = runMeasured(QStringLiteral("ffmpeg"), arguments);
    const int status = tool.status;
    const double reference = seconds(timer);

    // The program's own command over the same day, a process of its own: its peak is
    // the export's alone, with none of this benchmark's generating.
    const PeakRun command = runMeasured(QCoreApplication::applicationDirPath() + QStringLiteral("/../src/glintmere"),
        {QStringLiteral("export"), dayStart.date().toString(Qt::ISODate)});

    const double total = firstPass + secondPass;
    report(QStringLiteral("JPEG captures        %1 MB").arg(jpegBytes / 1e6, 0, 'f', 1));
    report(QStringLiteral("first pass (HEVC)    %1 s   %2 frames/s   (main thread)")
               .arg(firstPass, 0, 'f', 3)
               .arg(frames / firstPass, 0, 'f', 0));
    report(QStringLiteral("second pass (%1)  %2 s   %3 frames/s")
               .arg(settings.encoder)
               .arg(secondPass, 0, 'f', 2)
               .arg(frames / secondPass, 0, 'f', 1));
    report(QStringLiteral("export total         %1 s   %2 frames/s   movie %3 MB")
               .arg(total, 0, 'f', 2)
               .arg(frames / total, 0, 'f', 1)
               .arg(movieBytes / 1e6, 0, 'f', 1));
    if (status == 0)
        report(QStringLiteral("ffmpeg tool          %1 s   %2 frames/s   ratio export/ffmpeg %3")
                   .arg(reference, 0, 'f', 2)
                   .arg(frames / reference, 0, 'f', 1)
                   .arg(total / reference, 0, 'f', 2));
    else
        report(QStringLiteral("ffmpeg tool          failed (status %1)").arg(status));
    report(QStringLiteral("peak memory          %1 MB   (this benchmark, generating included)")
               .arg(peakKb / 1024.0, 0, 'f', 0));
    if (command.status == 0 && tool.status == 0)
        report(QStringLiteral(
            "glintmere export     peak %1 MB   ffmpeg tool peak %2 MB   ratio %3   (target <= 300 MB at 7200)")
                   .arg(command.peakKb / 1024.0, 0, 'f', 0)
                   .arg(tool.peakKb / 1024.0, 0, 'f', 0)
                   .arg(double(command.peakKb) / double(std::max(1L, tool.peakKb)), 0, 'f', 2));
    else
        report(QStringLiteral("glintmere export     failed (status %1)").arg(command.status));
    return 0;
}
