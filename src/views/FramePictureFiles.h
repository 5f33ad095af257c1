#pragma once

#include "core/Expected.h"

#include <QString>
#include <QStringList>
#include <QUrl>

namespace glintmere {

class CaptureDecoder;

// A segment frame is no file another program can open, so "Open image" on an
// archived capture hands over a JPEG of that frame, named after its capture second
// like the capture's own file and written 0600 into a folder of the user's runtime
// directory that only they may enter. The files written are removed when this object
// goes (the viewer closes with the window); ones an earlier run left behind are
// removed once they are an hour old, when the next is written.
class FramePictureFiles
{
public:
    explicit FramePictureFiles(QString folder = defaultFolder());
    ~FramePictureFiles();
    FramePictureFiles(const FramePictureFiles &) = delete;
    FramePictureFiles &operator=(const FramePictureFiles &) = delete;

    // <runtime dir>/Glintmere/opened
    static QString defaultFolder();

    // The file that shows `location` to another program: a JPEG capture's own file,
    // or for a segment frame a picture of it written here. Why not, otherwise.
    Expected<QString> fileFor(CaptureDecoder &decoder, const QUrl &location, qint64 captureSecond);

private:
    QString m_folder;
    QStringList m_written;
};

} // namespace glintmere
