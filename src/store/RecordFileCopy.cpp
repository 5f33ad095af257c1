#include "store/RecordFileCopy.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glintmere {

namespace {

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }
    // Closes now, so that a failed close (a full disk on some file systems) is seen.
    bool close()
    {
        const int fd = std::exchange(m_fd, -1);
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Whether copy_file_range() cannot serve this pair of files, so that read() and
// write() must (across file systems on older kernels, or file systems without it).
bool rangeCopyUnsupported(int error)
{
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

} // namespace

FileCopyOutcome RecordFileCopy::copy(const QString &source, const QString &target)
{
    m_error.clear();
    FileDescriptor in(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
        if (errno == ENOENT)
            return FileCopyOutcome::SourceMissing;
        m_error = errnoText();
        return FileCopyOutcome::SourceUnreadable;
    }
    struct stat info = {};
    if (::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        m_error = S_ISREG(info.st_mode) ? errnoText() : QStringLiteral("not a regular file");
        return FileCopyOutcome::SourceUnreadable;
    }
    const std::pair<quint64, quint64> inode {quint64(info.st_dev), quint64(info.st_ino)};
    if (info.st_nlink > 1) {
        const auto earlier = m_copiesOfLinked.constFind(inode);
        if (earlier != m_copiesOfLinked.constEnd()
            && ::link(QFile::encodeName(*earlier).constData(), QFile::encodeName(target).constData()) == 0)
            return FileCopyOutcome::Linked;
        if (earlier != m_copiesOfLinked.constEnd() && errno == ENOSPC) {
            m_error = errnoText();
            return FileCopyOutcome::Failed;
        }
    }
    const FileCopyOutcome outcome = copyBytes(in.get(), source, target);
    if (outcome != FileCopyOutcome::Copied)
        return outcome;
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    ::utimensat(AT_FDCWD, QFile::encodeName(target).constData(), times, 0);
    if (info.st_nlink > 1 && !m_copiesOfLinked.contains(inode))
        m_copiesOfLinked.insert(inode, target);
    return outcome;
}

FileCopyOutcome RecordFileCopy::copyBytes(int sourceFd, const QString &source, const QString &target)
{
    const QByteArray targetName = QFile::encodeName(target);
    FileDescriptor out(::open(targetName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.get() < 0) {
        m_error = QStringLiteral("cannot create %1: %2").arg(target, errnoText());
        return FileCopyOutcome::Failed;
    }
    const auto failWriting = [&] {
        m_error = QStringLiteral("cannot write %1: %2").arg(target, errnoText());
        ::unlink(targetName.constData());
        return FileCopyOutcome::Failed;
    };
    const auto failReading = [&] {
        m_error = QStringLiteral("cannot read %1: %2").arg(source, errnoText());
        ::unlink(targetName.constData());
        return FileCopyOutcome::SourceUnreadable;
    };
    qint64 written = 0;
    bool byRange = true;
    for (;;) {
        ssize_t n = 0;
        if (byRange) {
            n = ::copy_file_range(sourceFd, nullptr, out.get(), nullptr, 1 << 30, 0);
            if (n < 0 && written == 0 && rangeCopyUnsupported(errno)) {
                byRange = false;
                continue;
            }
            // copy_file_range() does not say which side failed: a full disk is the writer's.
            if (n < 0)
                return errno == ENOSPC || errno == EDQUOT || errno == EFBIG ? failWriting() : failReading();
        } else {
            char buffer[1 << 16];
            n = ::read(sourceFd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return failReading();
            for (ssize_t done = 0; done < n;) {
                const ssize_t put = ::write(out.get(), buffer + done, size_t(n - done));
                if (put < 0 && errno == EINTR)
                    continue;
                if (put <= 0)
                    return failWriting();
                done += put;
            }
        }
        if (n == 0)
            break;
        written += n;
    }
    if (!out.close())
        return failWriting();
    m_bytesWritten += written;
    return FileCopyOutcome::Copied;
}

} // namespace glintmere
