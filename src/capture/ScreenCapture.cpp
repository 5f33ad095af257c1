#include "capture/ScreenCapture.h"

#include "capture/JpegEncoder.h"
#include "capture/ScreenSource.h"
#include "capture/UnchangedScreen.h"
#include "capture/WindowExclusions.h"
#include "core/Console.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegion>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace glintmere {

namespace {

std::optional<CaptureResult> fail(const QString &error)
{
    console::line(QStringLiteral("error: ") + error);
    return std::nullopt;
}

// Moves the complete temporary file to its final name unless that name is taken:
// rename() would replace the picture of another capture of the same second.
bool moveIntoPlace(const QByteArray &from, const QByteArray &to, QString &error)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // File systems without RENAME_NOREPLACE: link() never replaces either.
    if (errno == EINVAL || errno == ENOSYS) {
        if (::link(from.constData(), to.constData()) == 0) {
            ::unlink(from.constData());
            return true;
        }
    }
    error = errno == EEXIST ? QStringLiteral("%1 exists already: this capture is not kept, the file is left as it was")
                            : QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

} // namespace

// The temporary file is "<name>.XXXXXX", 0600 from its creation, as an interrupted
// write's is named (see isInterruptedCaptureWrite).
QString writeCaptureFile(const QString &path, const QByteArray &jpeg, bool replace)
{
    if (!replace && QFileInfo::exists(path))
        return QStringLiteral("%1 exists already: this capture is not kept, the file is left as it was").arg(path);
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open())
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    // Restricted while the temporary file is still empty, before any pixel is in it.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return QStringLiteral("cannot restrict the permissions of %1: %2").arg(path, file.errorString());
    // Each step is checked: a full disk may refuse the write, the flush or the sync.
    if (file.write(jpeg) != jpeg.size() || !file.flush() || ::fsync(file.handle()) != 0)
        return QStringLiteral("cannot write %1: %2")
            .arg(path,
                file.error() != QFileDevice::NoError ? file.errorString()
                                                     : QString::fromLocal8Bit(std::strerror(errno)));
    if (replace) {
        // rename() replaces the name alone: a hard link of the old file keeps its picture.
        if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
            return QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        file.setAutoRemove(false);
        return {};
    }
    QString error;
    if (!moveIntoPlace(QFile::encodeName(file.fileName()), QFile::encodeName(path), error))
        return error.contains(path) ? error : QStringLiteral("cannot write %1: %2").arg(path, error);
    file.setAutoRemove(false);
    return {};
}

std::int64_t captureSecond(std::int64_t msecsSinceEpoch)
{
    return msecsSinceEpoch / 1000; // C++ division truncates toward zero, before 1970 too
}

QString captureFileName(std::int64_t second)
{
    return QString::number(second) + QStringLiteral("_1.jpg");
}

CaptureWindow focusedWindow(const WindowedGrab &grab, const WindowExclusions &exclusions)
{
    std::optional<ScreenWindow> chosen;
    for (const QList<ScreenWindow> *windows : {&grab.windowsBefore, &grab.windowsAfter}) {
        for (const ScreenWindow &window : *windows) {
            if (!window.focused)
                continue;
            if (exclusions.excludes(window))
                return {};
            if (!chosen)
                chosen = window;
        }
    }
    if (!chosen)
        return {};
    return CaptureWindow {chosen->appInstance, chosen->appClass, chosen->shownTitle};
}

Expected<std::optional<ExcludingGrab>> grabWithoutExcludedWindows(
    ScreenSource &source, const DisplayInfo &display, const WindowExclusions &exclusions, QStringList *excludedTitles)
{
    using Result = Expected<std::optional<ExcludingGrab>>;
    // The windows are listed before and after the grab, and excluded windows are
    // blacked out where they were at either moment: a window that opens, moves or takes
    // an excluded title meanwhile is still covered. A failed list means no picture.
    auto grabbed = source.grabBetweenWindowLists(display);
    if (!grabbed)
        return Result::failure(grabbed.error());
    if (excludedTitles) {
        for (const QList<ScreenWindow> *windows :
            {&grabbed->windowsBefore, &grabbed->windowsAfter, &grabbed->unshownWindows}) {
            for (const ScreenWindow &window : *windows) {
                if (!window.title.isEmpty() && exclusions.excludes(window) && !excludedTitles->contains(window.title))
                    excludedTitles->append(window.title);
            }
        }
    }
    QImage &image = grabbed->image;
    const QRegion hidden = exclusions.hiddenArea(grabbed->windowsBefore, display.geometry)
        + exclusions.hiddenArea(grabbed->windowsAfter, display.geometry);
    if (QRegion(image.rect()).subtracted(hidden).isEmpty())
        return std::optional<ExcludingGrab>();
    blackOut(image, hidden);
    return std::optional<ExcludingGrab>(ExcludingGrab {std::move(image), focusedWindow(grabbed.value(), exclusions)});
}

std::optional<CaptureResult> takeScreenshot(
    const QString &prefix, ScreenSource &source, const CaptureClock &clock, UnchangedScreen *unchanged)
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

    const ExclusionLists exclusions = exclusionSettings::load();
    HiddenTitles hidden {{}, exclusions.titleWords};
    const auto grabbed
        = grabWithoutExcludedWindows(source, displays->first(), WindowExclusions(exclusions), &hidden.windowTitles);
    if (!grabbed)
        return fail(grabbed.error());
    if (!grabbed.value()) {
        console::line(QStringLiteral("No capture: excluded windows cover the whole screen"));
        return std::nullopt;
    }
    const QImage &picture = grabbed.value()->image;
    const QString absolutePath = QFileInfo(path).absoluteFilePath();
    const std::optional<QString> previous = unchanged ? unchanged->previousFileFor(picture) : std::nullopt;
    // An unchanged screen costs no encoding and no bytes; when the previous file has
    // gone (deleted meanwhile) it is written anew.
    if (!previous || previous == absolutePath || !linkCaptureFile(*previous, absolutePath)) {
        const auto jpeg = JpegEncoder().encode(picture);
        if (!jpeg)
            return fail(jpeg.error());
        if (const QString error = writeCaptureFile(path, jpeg.value()); !error.isEmpty())
            return fail(error);
    }
    if (unchanged)
        unchanged->remember(picture, absolutePath);

    return CaptureResult {QUrl::fromLocalFile(absolutePath), MediaTime::make(second, 1), std::move(hidden),
        grabbed.value()->window, picture};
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
    QDirIterator it(directory, {QStringLiteral("*_1.jpg.??????")}, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo file = it.fileInfo();
        if (isInterruptedCaptureWrite(file.fileName()) && file.lastModified() < olderThan && QFile::remove(path))
            ++removed;
    }
    return removed;
}

} // namespace glintmere
