#include "app/AutostartEntry.h"

#include "app/DesktopIdentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace glintmere {

AutostartEntry::AutostartEntry(QString executable)
    : m_executable(executable.isEmpty() ? QCoreApplication::applicationFilePath() : std::move(executable))
{
}

QString AutostartEntry::path()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/")
        + desktopFileId();
}

bool AutostartEntry::isEnabled() const
{
    return QFileInfo::exists(path());
}

QString AutostartEntry::execValue(const QString &executable)
{
    // Desktop entry rules, innermost first: inside a quoted argument `"`, `` ` ``, `$`
    // and `\` take a backslash and `%` is doubled; then the string-value escapes apply to
    // the whole value, so a backslash written above becomes two.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : executable) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        else if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    quoted += u'"';

    QString value;
    for (const QChar c : quoted) {
        switch (c.unicode()) {
        case '\\':
            value += QStringLiteral("\\\\");
            break;
        case '\n':
            value += QStringLiteral("\\n");
            break;
        case '\t':
            value += QStringLiteral("\\t");
            break;
        case '\r':
            value += QStringLiteral("\\r");
            break;
        default:
            value += c;
        }
    }
    return value;
}

Expected<bool> AutostartEntry::setEnabled(bool enabled) const
{
    const QString file = path();
    if (!enabled) {
        if (QFileInfo::exists(file) && !QFile::remove(file))
            return Expected<bool>::failure(QStringLiteral("cannot remove %1").arg(file));
        return false;
    }
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return Expected<bool>::failure(QStringLiteral("cannot create %1").arg(QFileInfo(file).absolutePath()));

    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Glintmere\n"
                                         "Comment=Keep a searchable visual record of what was on your screen\n"
                                         "Exec=%1\n"
                                         "Icon=%2\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(execValue(m_executable), desktopAppId());
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(entry.toUtf8()) < 0 || !out.commit())
        return Expected<bool>::failure(QStringLiteral("cannot write %1: %2").arg(file, out.errorString()));
    return true;
}

} // namespace glintmere
