#pragma once

#include <QString>
#include <QTemporaryDir>

// A private HOME with XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME and
// XDG_RUNTIME_DIR inside it, set for this process while the object lives (create it
// before the first QStandardPaths lookup). The application identity is set as the
// program sets it, so paths resolve to <home>/.local/share/Glintmere and so on.
class TestEnvironment
{
public:
    TestEnvironment();
    ~TestEnvironment();

    QString home() const { return m_dir.path(); }
    QString dataDir() const; // <home>/.local/share/Glintmere
    QString documentsDir() const; // <home>/Documents
    // <home>/.config/Glintmere/Glintmere.conf, spelt out here rather than asked of the
    // program, so that a test writing it proves where the program reads its settings.
    QString settingsFile() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome;
};
