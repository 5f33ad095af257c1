#include "capture/ScreenCapture.h"

#include "capture/JpegEncoder.h"
#include "capture/ScreenSource.h"
#include "capture/UnchangedScreen.h"
#include "capture/WindowAreas.h"
#include "capture/WindowExclusions.h"
#include "core/Console.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegion>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace glintmere {

namespace {

void fail(const QString &error)
{
    console::line(QStringLiteral("error: ") + error);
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

QString captureFileName(std::int64_t second, int monitor)
{
    return QStringLiteral("%1_%2.jpg").arg(second).arg(monitor);
}

namespace {

// The focused window of the lists, before the grab else after it, and whether the
// focused window of either is excluded.
struct FocusedWindow
{
    std::optional<ScreenWindow> window;
    bool excluded = false;
    std::optional<QRect> excludedFrame;
};

FocusedWindow focusedOf(
    const QList<ScreenWindow> &before, const QList<ScreenWindow> &after, const WindowExclusions &exclusions)
{
    FocusedWindow focused;
    for (const QList<ScreenWindow> *windows : {&before, &after}) {
        for (const ScreenWindow &window : *windows) {
            if (!window.focused)
                continue;
            if (exclusions.excludes(window)) {
                focused.excluded = true;
                focused.excludedFrame = window.frame;
            }
            if (!focused.window)
                focused.window = window;
        }
    }
    return focused;
}

CaptureWindow captureWindowOf(const ScreenWindow &window)
{
    return CaptureWindow {window.appInstance, window.appClass, window.shownTitle};
}

} // namespace

CaptureWindow focusedWindow(const WindowedGrab &grab, const WindowExclusions &exclusions)
{
    const FocusedWindow focused = focusedOf(grab.windowsBefore, grab.windowsAfter, exclusions);
    return focused.window && !focused.excluded ? captureWindowOf(*focused.window) : CaptureWindow {};
}

CaptureWindow windowInFront(const QList<ScreenWindow> &windowsBefore, const QList<ScreenWindow> &windowsAfter,
    const QRect &area, const WindowExclusions &exclusions, bool soleDisplay)
{
    const FocusedWindow focused = focusedOf(windowsBefore, windowsAfter, exclusions);
    if (soleDisplay)
        return focused.window && !focused.excluded ? captureWindowOf(*focused.window) : CaptureWindow {};
    // An excluded focused window names no capture of the monitor it is on, nor gives
    // way there to the window below it.
    if (focused.excluded && area.intersects(*focused.excludedFrame))
        return {};
    if (focused.window && !focused.excluded && area.contains(focused.window->frame.center()))
        return captureWindowOf(*focused.window);
    // Another monitor's: the topmost window over this one's middle.
    for (auto window = windowsBefore.crbegin(); window != windowsBefore.crend(); ++window) {
        if (window->frame.contains(area.center()))
            return exclusions.excludes(*window) ? CaptureWindow {} : captureWindowOf(*window);
    }
    return {};
}

namespace {

// A source that numbers its monitors keeps those numbers (a monitor keeps its file name
// while others come and go); one that leaves them repeated is numbered in list order.
void numberDisplays(QList<DisplayInfo> &displays)
{
    QSet<int> numbers;
    for (const DisplayInfo &display : std::as_const(displays)) {
        if (display.number > 0)
            numbers.insert(display.number);
    }
    if (numbers.size() == displays.size())
        return;
    for (qsizetype i = 0; i < displays.size(); ++i)
        displays[i].number = int(i + 1);
}

} // namespace

Expected<QList<Expected<std::optional<ExcludingGrab>>>> grabWithoutExcludedWindows(ScreenSource &source,
    const QList<DisplayInfo> &displays, const WindowExclusions &exclusions, QStringList *excludedTitles)
{
    using Painted = Expected<std::optional<ExcludingGrab>>;
    using Result = Expected<QList<Painted>>;
    // The windows are listed before and after the grabs, and excluded windows are
    // blacked out where they were at either moment: a window that opens, moves or takes
    // an excluded title meanwhile is still covered. A failed list means no picture.
    auto grabbed = source.grabDisplaysBetweenWindowLists(displays);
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
    QList<Painted> painted;
    for (qsizetype i = 0; i < displays.size(); ++i) {
        Expected<QImage> &image = grabbed->images[i];
        if (!image) {
            painted << Painted::failure(image.error());
            continue;
        }
        const QRect &area = displays[i].geometry;
        // Each window where it shows on this monitor, by its position on the screen.
        const QRegion hidden
            = exclusions.hiddenArea(grabbed->windowsBefore, area) + exclusions.hiddenArea(grabbed->windowsAfter, area);
        if (QRegion(image->rect()).subtracted(hidden).isEmpty()) {
            painted << Painted(std::optional<ExcludingGrab>());
            continue;
        }
        blackOut(image.value(), hidden);
        painted << Painted(std::optional<ExcludingGrab>(ExcludingGrab {std::move(image.value()),
            windowInFront(grabbed->windowsBefore, grabbed->windowsAfter, area, exclusions, displays.size() == 1),
            shownWindowAreas(grabbed->windowsBefore, area)}));
    }
    return painted;
}

QList<CaptureResult> takeScreenshots(
    const QString &prefix, ScreenSource &source, const CaptureClock &clock, UnchangedScreen *unchanged)
{
    console::line(QStringLiteral("Taking screenshot"));

    auto displays = source.activeDisplays();
    if (!displays) {
        fail(displays.error());
        return {};
    }
    if (displays->isEmpty()) {
        fail(QStringLiteral("no displays"));
        return {};
    }
    numberDisplays(displays.value());

    // The moment is read before the grab; the names and the time carry the same second.
    const std::int64_t second = captureSecond(clock ? clock() : QDateTime::currentMSecsSinceEpoch());

    const ExclusionLists exclusions = exclusionSettings::load();
    HiddenTitles hidden {{}, exclusions.titleWords};
    const auto grabbed
        = grabWithoutExcludedWindows(source, displays.value(), WindowExclusions(exclusions), &hidden.windowTitles);
    if (!grabbed) {
        fail(grabbed.error());
        return {};
    }
    QList<CaptureResult> results;
    for (qsizetype i = 0; i < displays->size(); ++i) {
        const DisplayInfo &display = displays->at(i);
        const auto &painted = grabbed->at(i);
        const QString which = displays->size() > 1 ? QStringLiteral(" of monitor %1").arg(display.number) : QString();
        if (!painted) {
            // One monitor lost leaves the others' captures of this second.
            if (displays->size() > 1)
                console::line(
                    QStringLiteral("No capture of monitor %1 this time: %2").arg(display.number).arg(painted.error()));
            else
                fail(painted.error());
            continue;
        }
        if (!painted.value()) {
            console::line(QStringLiteral("No capture%1: excluded windows cover the whole screen").arg(which));
            continue;
        }
        const QImage &picture = painted.value()->image;
        const QString path = prefix + captureFileName(second, display.number);
        const QString absolutePath = QFileInfo(path).absoluteFilePath();
        const std::optional<QString> previous
            = unchanged ? unchanged->previousFileFor(display.number, picture) : std::nullopt;
        // An unchanged screen costs no encoding and no bytes; when the previous file has
        // gone (deleted meanwhile) it is written anew.
        if (!previous || previous == absolutePath || !linkCaptureFile(*previous, absolutePath)) {
            const auto jpeg = JpegEncoder().encode(picture);
            if (!jpeg) {
                fail(jpeg.error());
                continue;
            }
            if (const QString error = writeCaptureFile(path, jpeg.value()); !error.isEmpty()) {
                fail(error);
                continue;
            }
        }
        if (unchanged)
            unchanged->remember(display.number, picture, absolutePath);
        results << CaptureResult {QUrl::fromLocalFile(absolutePath), MediaTime::make(second, 1), hidden,
            painted.value()->window, display.number, picture, painted.value()->windows};
    }
    return results;
}

bool isInterruptedCaptureWrite(const QString &fileName)
{
    // QSaveFile's temporary name: the target's name and six random characters.
    static const QRegularExpression pattern(QStringLiteral("^-?[0-9]+_[0-9]+\\.jpg\\.[A-Za-z0-9]{6}$"));
    return pattern.match(fileName).hasMatch();
}

int removeInterruptedCaptureWrites(const QString &directory, const QDateTime &olderThan)
{
    // The folder holds every capture ever taken: the name filter keeps the walk to a
    // read of the names, with no file information made for the captures themselves.
    int removed = 0;
    QDirIterator it(directory, {QStringLiteral("*_*.jpg.??????")}, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo file = it.fileInfo();
        if (isInterruptedCaptureWrite(file.fileName()) && file.lastModified() < olderThan && QFile::remove(path))
            ++removed;
    }
    return removed;
}

} // namespace glintmere
