#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace glintmere {

// One frame of an archive segment: where a capture's picture lies once archived.
struct SegmentFrame
{
    QString file; // the segment's absolute path
    int index = 0; // the frame's place in the segment, from 0
    friend bool operator==(const SegmentFrame &, const SegmentFrame &) = default;
};

// Where the store finds capture files. Captures live in "captures" beside the store
// file; a location there is stored as the file's name alone, so that the record still
// finds its images after the home folder moves, a restore from backup or a new user
// name. Locations elsewhere are stored whole, as they always were.
//
// Archived captures are frames of segments in "archive" beside the store, stored as
// "archive/NAME#frame=N" and read back as the segment's file URL with the fragment
// "frame=N" (a program that reads only files sees a location it cannot open, never
// another capture's file).
class CaptureLocations
{
public:
    explicit CaptureLocations(const QString &storePath);

    // The captures folder beside the store.
    const QString &capturesDirectory() const { return m_capturesDirectory; }
    // The archive's segments folder beside the store.
    const QString &archiveDirectory() const { return m_archiveDirectory; }

    // The text stored for `url`.
    QString stored(const QUrl &url) const;
    // The absolute file URL of a stored location. An absolute location whose file is
    // missing is looked for by its file name in the captures folder (records written
    // before names were stored alone, then moved); when it is not there either, the
    // stored location is returned unchanged.
    QUrl resolved(const QString &stored) const;
    // The local file of a stored location, or empty when it names none (or names a
    // segment frame: a segment is never one capture's file).
    QString resolvedFile(const QString &stored) const;

    // The stored text of frame `index` of segment `name` (a file name in the archive).
    static QString storedFrame(const QString &name, int index);
    // The segment name of a stored frame location, if it is one.
    static std::optional<QString> segmentNameOf(const QString &stored);
    // The stored texts of every frame of segment `name` lie in [low, high).
    static QString framesLow(const QString &name);
    static QString framesHigh(const QString &name);

    // The segment frame a resolved location names, if it names one.
    static std::optional<SegmentFrame> segmentFrameOf(const QUrl &url);

private:
    QString m_capturesDirectory;
    QString m_archiveDirectory;
};

} // namespace glintmere
