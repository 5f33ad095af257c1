#pragma once

#include <QDate>
#include <QDateTime>
#include <QMetaType>
#include <QRect>
#include <QString>
#include <QUrl>

#include "store/CaptureWindow.h"

#include <optional>

namespace glintmere {

// Position in the newest-first order of captures: (timestamp desc, id desc).
// A page "after" a key holds the captures that come after it in that order.
struct SliceKey
{
    qint64 timestamp = 0; // seconds since 1970-01-01 00:00:00 UTC
    qint64 id = 0;
    friend bool operator==(const SliceKey &, const SliceKey &) = default;
};

// What a list row needs of one capture, read without loading its tags.
struct SliceRow
{
    qint64 id = 0;
    qint64 timestamp = 0; // seconds since 1970-01-01 00:00:00 UTC
    QUrl uri; // empty when the capture has no image location
    CaptureWindow window {}; // the window in front, where known
    int monitor = 1; // the monitor it shows, 1 the primary
    SliceKey key() const { return {timestamp, id}; }
};

// One local calendar day that has captures (after a search filter, if any).
struct DayRow
{
    QDate day; // the local calendar day
    QDateTime start; // its first moment, in the local time zone
    int count = 0; // captures of that day
    SliceRow newest; // the day's newest capture
    // The capture that stands for the day in the gallery (Database::dayPicture); id 0
    // where the day has none of its own, and the newest stands for it.
    SliceRow shown {};
};

// One recognised line of a capture and where it stands on that capture's image, in
// image pixels; captures recognised before boxes were kept have none.
struct TagLine
{
    QString text;
    std::optional<QRect> box;
    friend bool operator==(const TagLine &, const TagLine &) = default;
};

} // namespace glintmere

Q_DECLARE_METATYPE(glintmere::SliceRow)
Q_DECLARE_METATYPE(glintmere::SliceKey)
