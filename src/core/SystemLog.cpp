#include "core/SystemLog.h"

#include <QMutexLocker>

#include <syslog.h>

namespace glintmere {

SystemLog &SystemLog::defaultLog()
{
    static SystemLog log;
    return log;
}

void SystemLog::info(const char *format, const QString &argument)
{
    write(Level::info, format, argument);
}

void SystemLog::error(const char *format, const QString &argument)
{
    write(Level::error, format, argument);
}

SystemLog::Sink SystemLog::setSink(Sink sink)
{
    QMutexLocker lock(&m_mutex);
    std::swap(m_sink, sink);
    return sink;
}

void SystemLog::write(Level level, const char *format, const QString &argument)
{
    // The argument is inserted here and the entry goes to syslog as data ("%s"),
    // so that a path holding '%' can never act as a format.
    QString message = QString::fromUtf8(format);
    message.replace(QLatin1String("%s"), argument);

    QMutexLocker lock(&m_mutex);
    if (m_sink) {
        m_sink(level, message);
        return;
    }
    syslog(level == Level::error ? LOG_ERR : LOG_INFO, "%s", message.toUtf8().constData());
}

} // namespace glintmere
