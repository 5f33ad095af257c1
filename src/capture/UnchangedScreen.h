#pragma once

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QString>

#include <optional>

namespace glintmere {

// Each monitor's last image captured and its file, so that a capture of an unchanged
// screen is written as a second name (a hard link) of that monitor's previous file
// instead of new bytes. Safe to use from overlapping ticks.
class UnchangedScreen
{
public:
    // The previous capture's file of `monitor` when `image` has exactly its pixels.
    std::optional<QString> previousFileFor(int monitor, const QImage &image) const;
    void remember(int monitor, const QImage &image, const QString &file);

private:
    struct Last
    {
        QImage image; // implicitly shared with the grab: no copy of the pixels
        QString file;
    };
    mutable QMutex m_mutex;
    QHash<int, Last> m_last;
};

// Makes `target` another name of `existing`, atomically: a temporary link beside the
// target (named like an interrupted capture write, so a kill leaves nothing the sweep
// does not know) renamed over it. False when that cannot be done (the file is gone, or
// on another file system); nothing is left behind then.
bool linkCaptureFile(const QString &existing, const QString &target);

} // namespace glintmere
