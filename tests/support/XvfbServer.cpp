#include "XvfbServer.h"

#include <QDeadlineTimer>

XvfbServer::XvfbServer(QSize screenSize, int depth, const QStringList &extraArguments)
{
    const QString screen = QStringLiteral("%1x%2x%3").arg(screenSize.width()).arg(screenSize.height()).arg(depth);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // Xvfb writes the display number it chose, and a newline, to file descriptor 1
    // once it accepts connections; its log goes to standard error.
    m_process.start(QStringLiteral("Xvfb"),
        QStringList {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
            screen, QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")}
            + extraArguments);
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("cannot start Xvfb: ") + m_process.errorString();
        return;
    }
    QByteArray output;
    const QDeadlineTimer deadline(20000);
    while (!output.contains('\n') && !deadline.hasExpired() && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        output += m_process.readAllStandardOutput();
    }
    bool ok = false;
    const int number = output.trimmed().toInt(&ok);
    if (!ok) {
        m_error = QStringLiteral("Xvfb did not report a display: ")
            + QString::fromLocal8Bit(m_process.readAllStandardError());
        return;
    }
    m_display = QStringLiteral(":%1").arg(number);
}

XvfbServer::~XvfbServer()
{
    stop();
}

void XvfbServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QProcessEnvironment XvfbServer::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

bool XvfbServer::run(const QString &program, const QStringList &arguments)
{
    QProcess client;
    client.setProcessEnvironment(environment());
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(program, arguments);
    if (!client.waitForFinished(30000) || client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0) {
        m_error = QStringLiteral("%1 %2 failed: %3%4")
                      .arg(program, arguments.join(QLatin1Char(' ')), client.errorString(),
                          QString::fromLocal8Bit(client.readAll()));
        return false;
    }
    return true;
}

QString XvfbServer::windowNamed(const QString &namePattern)
{
    QProcess search;
    search.setProcessEnvironment(environment());
    search.start(QStringLiteral("xdotool"),
        {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"), namePattern});
    if (!search.waitForFinished(60000))
        return {};
    return QString::fromUtf8(search.readAllStandardOutput()).section(u'\n', 0, 0);
}
