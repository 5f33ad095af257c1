#include "TestWindow.h"

#include "XvfbServer.h"

#include <QDeadlineTimer>

namespace {

QString geometryArgument(const QRect &r)
{
    return QStringLiteral("%1,%2,%3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

TestWindow::TestWindow(const XvfbServer &server, const QRect &geometry, const QStringList &lines, int fontPixelSize,
    int countEveryMs, const QString &title)
{
    QStringList arguments {QStringLiteral("--rect"), geometryArgument(geometry), QStringLiteral("--font-size"),
        QString::number(fontPixelSize)};
    if (countEveryMs > 0)
        arguments << QStringLiteral("--count-every") << QString::number(countEveryMs);
    if (!title.isEmpty())
        arguments << QStringLiteral("--title") << title;
    start(server, arguments + QStringList {QStringLiteral("--")} + lines);
}

TestWindow::TestWindow(const XvfbServer &server, const QPoint &position, const QImage &image)
{
    // PNG keeps every pixel exact, so a grab can be compared with the image.
    const QString file = m_imageDir.filePath(QStringLiteral("content.png"));
    if (!image.save(file, "PNG")) {
        m_error = QStringLiteral("cannot write ") + file;
        return;
    }
    start(server,
        {QStringLiteral("--rect"), geometryArgument(QRect(position, image.size())), QStringLiteral("--image"), file});
}

TestWindow::~TestWindow()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
}

QString TestWindow::helperPath()
{
    return QStringLiteral(GLINTMERE_SHOW_TEXT_WINDOW);
}

void TestWindow::start(const XvfbServer &server, const QStringList &arguments)
{
    m_process.setProcessEnvironment(server.environment());
    m_process.start(helperPath(), arguments);
    QByteArray output;
    const QDeadlineTimer deadline(30000);
    while (!output.contains("ready\n") && !deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        output += m_process.readAllStandardOutput();
    }
    m_shown = output.contains("ready\n");
    if (!m_shown)
        m_error = QStringLiteral("show_text_window did not come up: ") + m_process.errorString() + QLatin1Char(' ')
            + QString::fromLocal8Bit(m_process.readAllStandardError());
}
