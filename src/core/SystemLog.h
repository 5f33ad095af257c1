#pragma once

#include <QMutex>
#include <QString>

#include <functional>

namespace glintmere {

// The system log (syslog, read by journald on systemd desktops): where the export
// writes its few lines meant for the log rather than the console. A test can put a
// sink of its own in place of syslog to read them.
class SystemLog
{
public:
    enum class Level { info, error };
    using Sink = std::function<void(Level level, const QString &message)>;

    // The process's log, like the process's event centre.
    static SystemLog &defaultLog();

    // `format` holds one "%s", replaced by `argument`; the result is one log entry.
    void info(const char *format, const QString &argument);
    void error(const char *format, const QString &argument);

    // Sends entries to `sink` instead of syslog; an empty sink restores syslog.
    // Returns the sink that was in place.
    Sink setSink(Sink sink);

private:
    void write(Level level, const char *format, const QString &argument);

    QMutex m_mutex;
    Sink m_sink;
};

} // namespace glintmere
