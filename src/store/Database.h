#pragma once

#include "store/MediaTime.h"
#include "store/Slice.h"
#include "store/StoreRows.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace glintmere {

// The SQLite store of captures. Not thread-safe: the application uses it from the
// main thread only (benchmarks and tools may own one on another thread).
class Database
{
public:
    // Searches below treat `searchText` as data: any tag containing it, ignoring case
    // and diacritics; an empty text matches every capture.

    // Newest-first page of captures after `after` (from the newest when absent).
    QList<SliceRow> slicesPage(const QString &searchText, std::optional<SliceKey> after, int limit) const;

    // Newest-first page of local calendar days that have matching captures, starting
    // with the day before `before` (from the newest day when absent).
    QList<DayRow> daysPage(const QString &searchText, std::optional<QDate> before, int limit) const;

    // The recognised lines of one capture, in the order they were saved.
    QStringList tagTexts(qint64 sliceId) const;
};

} // namespace glintmere
