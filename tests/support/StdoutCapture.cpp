#include "StdoutCapture.h"

#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

StdoutCapture::StdoutCapture(Target target)
    : m_target(target)
{
    std::fflush(stdout);
    m_savedStdout = ::dup(STDOUT_FILENO);
    if (target == Target::File) {
        char pattern[] = "/tmp/glintmere-stdout-XXXXXX";
        m_file = ::mkstemp(pattern);
        ::unlink(pattern);
        ::dup2(m_file, STDOUT_FILENO);
        return;
    }
    m_file = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_file < 0 || ::grantpt(m_file) != 0 || ::unlockpt(m_file) != 0)
        std::abort();
    const int terminal = ::open(::ptsname(m_file), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0)
        std::abort();
    // Raw: the lines come back as written, without "\r\n" for "\n".
    termios mode {};
    ::tcgetattr(terminal, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(terminal, TCSANOW, &mode);
    ::dup2(terminal, STDOUT_FILENO);
    ::close(terminal);
    ::fcntl(m_file, F_SETFL, ::fcntl(m_file, F_GETFL) | O_NONBLOCK);
}

StdoutCapture::~StdoutCapture()
{
    // QtTest reports on standard output too: a check that failed while it was captured
    // would otherwise be counted and never named. It is shown with what the program
    // printed around it.
    const QByteArray shown = QTest::currentTestFailed() ? text().toUtf8() : QByteArray();
    std::fflush(stdout);
    ::dup2(m_savedStdout, STDOUT_FILENO);
    if (!shown.isEmpty()) {
        std::fwrite(shown.constData(), 1, size_t(shown.size()), stdout);
        std::fflush(stdout);
    }
    ::close(m_savedStdout);
    ::close(m_file);
}

QString StdoutCapture::text() const
{
    std::fflush(stdout);
    char buffer[65536];
    if (m_target == Target::Terminal) {
        for (ssize_t n; (n = ::read(m_file, buffer, sizeof buffer)) > 0;)
            m_terminalOutput.append(buffer, n);
        return QString::fromUtf8(m_terminalOutput);
    }
    QByteArray bytes;
    for (off_t offset = 0;;) {
        const ssize_t n = ::pread(m_file, buffer, sizeof buffer, offset);
        if (n <= 0)
            break;
        bytes.append(buffer, n);
        offset += n;
    }
    return QString::fromUtf8(bytes);
}

QStringList StdoutCapture::lines() const
{
    QStringList result = text().split(QLatin1Char('\n'));
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}
