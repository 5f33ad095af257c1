#pragma once

#include <QString>
#include <QUrl>

namespace glintmere {

// Where the store finds capture files. Captures live in "captures" beside the store
// file; a location there is stored as the file's name alone, so that the record still
// finds its images after the home folder moves, a restore from backup or a new user
// name. Locations elsewhere are stored whole, as they always were.
class CaptureLocations
{
public:
    explicit CaptureLocations(const QString &storePath);

    // The captures folder beside the store.
    const QString &capturesDirectory() const { return m_capturesDirectory; }

    // The text stored for `url`.
    QString stored(const QUrl &url) const;
    // The absolute file URL of a stored location. An absolute location whose file is
    // missing is looked for by its file name in the captures folder (records written
    // before names were stored alone, then moved); when it is not there either, the
    // stored location is returned unchanged.
    QUrl resolved(const QString &stored) const;
    // The local file of a stored location, or empty when it names none.
    QString resolvedFile(const QString &stored) const;

private:
    QString m_capturesDirectory;
};

} // namespace glintmere
