#pragma once

#include <QHash>
#include <QSet>
#include <QString>

// What a data directory (<XDG_DATA_HOME>/Glintmere) holds after the engine has been
// killed or starved: the store must open through the program's own code, pass
// SQLite's and FTS5's integrity checks, and every capture it holds must have a whole
// image file. Capture files the store does not hold are orphans (a save that had not
// committed); the temporary file of a write cut short by the kill is an interrupted
// write (the next start removes it once stale); anything else is a stray file.
class StoreAudit
{
public:
    explicit StoreAudit(QString dataDir)
        : m_dataDir(std::move(dataDir))
    {
    }

    // Runs every check; false with problem() set at the first one that fails.
    bool run();
    QString problem() const { return m_problem; }

    qint64 storedCaptures() const { return m_storedCaptures; }
    QSet<QString> storedFiles() const { return m_storedFiles; }
    QSet<QString> captureFiles() const { return m_captureFiles; }
    qsizetype orphans() const { return (m_captureFiles - m_storedFiles).size(); }
    QSet<QString> interruptedWrites() const { return m_interruptedWrites; }

private:
    bool fail(const QString &problem);
    bool checkStore();
    bool checkFiles();
    // Whether the file decodes whole; files already checked unchanged are not read again.
    bool decodes(const QString &path);

    QString m_dataDir;
    QString m_problem;
    qint64 m_storedCaptures = 0;
    QSet<QString> m_storedFiles;
    QSet<QString> m_captureFiles;
    QSet<QString> m_interruptedWrites;
    QHash<QString, qint64> m_checkedSizes;
};
