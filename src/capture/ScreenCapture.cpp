#include "capture/ScreenCapture.h"

#include "core/Console.h"
#include "capture/JpegEncoder.h"
#include "capture/ScreenSource.h"
#include "capture/WindowExclusions.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegion>
#include <QRegularExpression>
#include <QSaveFile>

namespace glintmere {

namespace {

std::optional<CaptureResult> fail(const QString &error)
{
    console::line(QStringLiteral("error: ") + error);
    return std::nullopt;
}

// The file never holds a partial image under its final name: QSaveFile writes a
// temporary file beside it and renames it over the target only once it is complete.
QString writeCaptureFile(const QString &path, const QByteArray &jpeg)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    // Restricted while the temporary file is still empty, before any pixel is in it.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return QStringLiteral("cannot restrict the permissions of %1: %2").arg(path, file.errorString());
    }
    // A small image sits in the device's buffer until commit(), and Qt 6.4's commit()
    // misses a failure to write it out: on a full disk it renamed an empty file over
    // the target. Flushing first reports that failure, and nothing is committed.
    if (file.write(jpeg) != jpeg.size() || !file.flush() || !file.commit())
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return {};
}

} // namespace

std::int64_t captureSecond(std::int64_t msecsSinceEpoch)
{
    return msecsSinceEpoch / 1000; // C++ division truncates toward zero, before 1970 too
}

QString captureFileName(std::int64_t second) { return QString::number(second) + QStringLiteral("_1.jpg"); }

Expected<std::optional<QImage>> grabWithoutExcludedWindows(ScreenSource &source, const DisplayInfo &display,
                                                           const WindowExclusions &exclusions)
{
    using Result = Expected<std::optional<QImage>>;
    // The windows are listed before and after the grab, and excluded windows are
    // blacked out where they were at either moment: a window that opens, moves or takes
    // an excluded title meanwhile is still covered. A failed list means no picture.
    const auto windowsBefore = source.visibleWindows();
    if (!windowsBefore)
        return Result::failure(windowsBefore.error());
    auto image = source.grab(display);
    if (!image)
        return Result::failure(image.error());
    const auto windowsAfter = source.visibleWindows();
    if (!windowsAfter)
        return Result::failure(windowsAfter.error());
    const QRegion hidden = exclusions.hiddenArea(windowsBefore.value(), display.geometry)
        + exclusions.hiddenArea(windowsAfter.value(), display.geometry);
    if (QRegion(image->rect()).subtracted(hidden).isEmpty())
        return std::optional<QImage>();
    blackOut(image.value(), hidden);
    return std::optional<QImage>(std::move(image.value()));
}

std::optional<CaptureResult> takeScreenshot(const QString &prefix, ScreenSource &source, const CaptureClock &clock)
{
    console::line(QStringLiteral("Taking screenshot"));

    const auto displays = source.activeDisplays();
    if (!displays)
        return fail(displays.error());
    if (displays->isEmpty())
        return fail(QStringLiteral("no displays"));

    // The moment is read before the grab; the name and the time carry the same second.
    const std::int64_t second = captureSecond(clock ? clock() : QDateTime::currentMSecsSinceEpoch());
    const QString path = prefix + captureFileName(second);

    const auto image = grabWithoutExcludedWindows(source, displays->first(), WindowExclusions(exclusionSettings::load()));
    if (!image)
        return fail(image.error());
    if (!image.value()) {
        console::line(QStringLiteral("No capture: excluded windows cover the whole screen"));
        return std::nullopt;
    }
    const auto jpeg = JpegEncoder().encode(*image.value());
    if (!jpeg)
        return fail(jpeg.error());
    if (const QString error = writeCaptureFile(path, jpeg.value()); !error.isEmpty())
        return fail(error);

    return CaptureResult { QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()), MediaTime::make(second, 1) };
}

bool isInterruptedCaptureWrite(const QString &fileName)
{
    // QSaveFile's temporary name: the target's name and six random characters.
    static const QRegularExpression pattern(QStringLiteral("^-?[0-9]+_1\\.jpg\\.[A-Za-z0-9]{6}$"));
    return pattern.match(fileName).hasMatch();
}

int removeInterruptedCaptureWrites(const QString &directory, const QDateTime &olderThan)
{
    // The folder holds every capture ever taken: the name filter keeps the walk to a
    // read of the names, with no file information made for the captures themselves.
    int removed = 0;
    QDirIterator it(directory, { QStringLiteral("*_1.jpg.??????") }, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo file = it.fileInfo();
        if (isInterruptedCaptureWrite(file.fileName()) && file.lastModified() < olderThan && QFile::remove(path))
            ++removed;
    }
    return removed;
}

} // namespace glintmere
