#pragma once

#include <QImage>
#include <QMutex>
#include <QString>

#include <optional>

namespace glintmere {

// The last screen image captured and its file, so that a capture of an unchanged
// screen is written as a second name (a hard link) of the previous file instead of new
// bytes. Safe to use from overlapping ticks.
class UnchangedScreen
{
public:
    // The previous capture's file when `image` has exactly its pixels.
    std::optional<QString> previousFileFor(const QImage &image) const;
    void remember(const QImage &image, const QString &file);

private:
    mutable QMutex m_mutex;
    QImage m_image; // implicitly shared with the grab: no copy of the pixels
    QString m_file;
};

// Makes `target` another name of `existing`, atomically: a temporary link beside the
// target (named like an interrupted capture write, so a kill leaves nothing the sweep
// does not know) renamed over it. False when that cannot be done (the file is gone, or
// on another file system); nothing is left behind then.
bool linkCaptureFile(const QString &existing, const QString &target);

} // namespace glintmere
