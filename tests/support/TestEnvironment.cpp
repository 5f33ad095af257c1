#include "TestEnvironment.h"

#include "app/ProcessSetup.h"

#include <QDir>
#include <QStandardPaths>

#include <cstdlib>

TestEnvironment::TestEnvironment()
    : m_oldHome(qgetenv("HOME"))
{
    const QString home = m_dir.path();
    QDir(home).mkpath(QStringLiteral(".local/share"));
    QDir(home).mkpath(QStringLiteral(".config"));
    QDir(home).mkpath(QStringLiteral(".cache"));
    QDir(home).mkpath(QStringLiteral("Documents"));
    QDir(home).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(home + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", (home + QStringLiteral("/runtime")).toUtf8());
    // QStandardPaths reads the documents folder from user-dirs.dirs or $HOME/Documents.
    glintmere::setApplicationIdentity();
}

TestEnvironment::~TestEnvironment()
{
    qputenv("HOME", m_oldHome);
}

QString TestEnvironment::dataDir() const
{
    return m_dir.path() + QStringLiteral("/.local/share/Glintmere");
}

QString TestEnvironment::documentsDir() const
{
    return m_dir.path() + QStringLiteral("/Documents");
}

QString TestEnvironment::settingsFile() const
{
    return m_dir.path() + QStringLiteral("/.config/Glintmere/Glintmere.conf");
}
