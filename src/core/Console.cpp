#include "core/Console.h"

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

} // namespace glintmere::console
