#include "views/FramePictureFiles.h"

#include "capture/JpegEncoder.h"
#include "store/CaptureDecoder.h"
#include "store/CaptureLocations.h"
#include "store/CapturePicture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace glintmere {

namespace {

constexpr qint64 leftoverAgeSeconds = 60 * 60;

// Makes `path` a folder only this user may enter; refuses one that is not ours (or a
// link to somewhere else).
QString makePrivateFolder(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), S_IRWXU) != 0 && errno != EEXIST)
        return QStringLiteral("cannot make %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat status = {};
    if (::lstat(name.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid())
        return QStringLiteral("%1 is not a folder of this user's").arg(path);
    if ((status.st_mode & 0777) != S_IRWXU && ::chmod(name.constData(), S_IRWXU) != 0)
        return QStringLiteral("cannot make %1 private: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return {};
}

} // namespace

FramePictureFiles::FramePictureFiles(QString folder)
    : m_folder(std::move(folder))
{
}

FramePictureFiles::~FramePictureFiles()
{
    for (const QString &file : std::as_const(m_written))
        QFile::remove(file);
}

QString FramePictureFiles::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/Glintmere/opened");
}

Expected<QString> FramePictureFiles::fileFor(CaptureDecoder &decoder, const QUrl &location, qint64 captureSecond)
{
    const auto frame = CaptureLocations::segmentFrameOf(location);
    if (!frame) {
        if (!location.isLocalFile())
            return Expected<QString>::failure(QStringLiteral("the capture has no file"));
        return Expected<QString>(location.toLocalFile());
    }
    if (const QString problem = makePrivateFolder(QFileInfo(m_folder).absolutePath()); !problem.isEmpty())
        return Expected<QString>::failure(problem);
    if (const QString problem = makePrivateFolder(m_folder); !problem.isEmpty())
        return Expected<QString>::failure(problem);

    const QDateTime oldest = QDateTime::currentDateTime().addSecs(-leftoverAgeSeconds);
    for (const QFileInfo &leftover : QDir(m_folder).entryInfoList({QStringLiteral("*.jpg")}, QDir::Files)) {
        if (leftover.lastModified() < oldest && !m_written.contains(leftover.absoluteFilePath()))
            QFile::remove(leftover.absoluteFilePath());
    }

    const auto picture = readCapturePicture(decoder, location);
    if (!picture)
        return Expected<QString>::failure(picture.error());
    JpegEncoder encoder;
    const auto jpeg = encoder.encode(picture.value());
    if (!jpeg)
        return Expected<QString>::failure(jpeg.error());

    const QString target = m_folder + QStringLiteral("/%1_1.jpg").arg(captureSecond);
    // Made 0600 by QTemporaryFile, then moved over any earlier picture of the frame.
    QTemporaryFile file(m_folder + QStringLiteral("/.XXXXXX.partial"));
    if (!file.open() || file.write(jpeg.value()) != jpeg.value().size() || !file.flush())
        return Expected<QString>::failure(QStringLiteral("cannot write %1: %2").arg(target, file.errorString()));
    if (std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        return Expected<QString>::failure(
            QStringLiteral("cannot write %1: %2").arg(target, QString::fromLocal8Bit(std::strerror(errno))));
    file.setAutoRemove(false);
    if (!m_written.contains(target))
        m_written << target;
    return Expected<QString>(target);
}

} // namespace glintmere
