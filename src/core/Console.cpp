#include "core/Console.h"

#include <QCoreApplication>

#include <cerrno>
#include <unistd.h>

namespace glintmere::console {

void line(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    bytes.append('\n');
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    // A pipe takes a write of up to PIPE_BUF bytes whole; longer lines (a slice with
    // many tags) may be split by the kernel, so keep writing until all is out.
    while (left > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return; // stdout closed: the console line is lost, the program goes on
        }
        data += written;
        left -= written;
    }
}

bool showsPrivateText()
{
    // Asked at each line rather than once: standard output may be redirected later
    // (tests do), and the answer must follow where the text really goes.
    if (::isatty(STDOUT_FILENO))
        return true;
    if (!QCoreApplication::instance())
        return false;
    // An option only before "--": after it, "--verbose" is a search text or the like.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const qsizetype optionsEnd = arguments.indexOf(QStringLiteral("--"));
    return arguments.mid(0, optionsEnd < 0 ? arguments.size() : optionsEnd).contains(QStringLiteral("--verbose"));
}

QString privateText(const QString &text)
{
    if (showsPrivateText())
        return text;
    return text.size() == 1 ? QStringLiteral("1 character") : QStringLiteral("%1 characters").arg(text.size());
}

QString privateLines(const QStringList &lines, const QString &separator)
{
    if (showsPrivateText())
        return lines.join(separator);
    return lines.size() == 1 ? QStringLiteral("1 line") : QStringLiteral("%1 lines").arg(lines.size());
}

} // namespace glintmere::console
