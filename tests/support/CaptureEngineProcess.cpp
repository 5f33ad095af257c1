#include "CaptureEngineProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

CaptureEngineProcess::CaptureEngineProcess(const QProcessEnvironment &environment, int intervalMs)
{
    m_process.setProcessEnvironment(environment);
    m_process.start(programPath(), {QString::number(intervalMs)});
    m_process.waitForStarted(10000);
}

CaptureEngineProcess::~CaptureEngineProcess()
{
    kill();
}

QString CaptureEngineProcess::programPath()
{
    // Overridable, so that a long run can use a copy while the tree is rebuilt.
    return qEnvironmentVariable("GLINTMERE_RUN_CAPTURE_ENGINE", QStringLiteral(GLINTMERE_RUN_CAPTURE_ENGINE));
}

void CaptureEngineProcess::readLines()
{
    m_partial += m_process.readAllStandardOutput();
    m_errors += m_process.readAllStandardError();
    qsizetype end = 0;
    while ((end = m_partial.indexOf('\n')) >= 0) {
        m_lines << QString::fromUtf8(m_partial.left(end));
        m_partial.remove(0, end + 1);
    }
}

const QStringList &CaptureEngineProcess::lines()
{
    readLines();
    return m_lines;
}

qsizetype CaptureEngineProcess::count(const QString &prefix)
{
    const QStringList &all = lines();
    return std::count_if(all.begin(), all.end(), [&](const QString &line) { return line.startsWith(prefix); });
}

bool CaptureEngineProcess::waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired() || !isRunning())
            return done();
        m_process.waitForReadyRead(int(qBound(qint64(1), deadline.remainingTime(), qint64(100))));
        readLines();
    }
    return true;
}

bool CaptureEngineProcess::waitForLines(const QString &prefix, qsizetype n, int timeoutMs)
{
    return waitUntil([&] { return count(prefix) >= n; }, timeoutMs);
}

void CaptureEngineProcess::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(10000);
    readLines();
}

bool CaptureEngineProcess::stop(int timeoutMs)
{
    m_process.write("stop\n");
    m_process.closeWriteChannel();
    const bool exited = m_process.waitForFinished(timeoutMs);
    readLines();
    return exited && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

QString CaptureEngineProcess::errorOutput()
{
    readLines();
    return QString::fromLocal8Bit(m_errors);
}

qint64 CaptureEngineProcess::residentKb() const
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}
