#pragma once

#include "core/Expected.h"
#include "store/StoreRows.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace glintmere {

// What the views read of the store: newest-first keyset pages of captures and of
// days, the captures of a stretch of time, a capture's recognised lines (with their
// boxes on its image where stored), and a signal for each capture saved. The
// application hands the views the one over the process's store; tests give them
// their own.
class CaptureStore : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application provides the store")

public:
    using QObject::QObject;

    // `searchText` is data: a capture matches when one of its tags contains it,
    // ignoring case and diacritics; the empty text matches every capture. A read
    // that fails gives its reason, never an empty page.
    virtual Expected<QList<SliceRow>> slicesPage(
        const QString &searchText, std::optional<SliceKey> after, int limit) const = 0;
    virtual Expected<QList<DayRow>> daysPage(
        const QString &searchText, std::optional<QDate> before, int limit) const = 0;
    virtual Expected<QStringList> tagTexts(qint64 sliceId) const = 0;
    virtual Expected<QList<TagLine>> tagLines(qint64 sliceId) const = 0;
    // Matching captures stamped in [firstSecond, endSecond), oldest first.
    virtual Expected<QList<SliceKey>> sliceKeys(
        const QString &searchText, qint64 firstSecond, qint64 endSecond) const = 0;
    // The oldest matching capture after `key` in time (newer than it), if any.
    virtual Expected<std::optional<SliceRow>> nextInTime(const QString &searchText, SliceKey key) const = 0;
    virtual Expected<std::optional<SliceRow>> slice(qint64 id) const = 0;

    // The newest matching capture before `key` in time (older than it), if any.
    Expected<std::optional<SliceRow>> previousInTime(const QString &searchText, SliceKey key) const;

    // Deleting captures for good, at the user's word: how many went, or -1 when
    // nothing could be deleted (the store has said why).
    Q_INVOKABLE virtual int deleteCapture(qint64 sliceId) = 0;
    // Every capture of the local calendar day that starts at `dayStart`.
    Q_INVOKABLE virtual int deleteDay(const QDateTime &dayStart) = 0;
    // The captures of the last `seconds`.
    Q_INVOKABLE virtual int deleteRecent(int seconds) = 0;

    // Whether the saved capture `row` matches `searchText`: the one-row page that
    // starts just before it in newest-first order is that capture or not.
    Expected<bool> matches(const SliceRow &row, const QString &searchText) const;

signals:
    void sliceSaved(const glintmere::SliceRow &row);
    // Captures that are gone, by whatever means: the user's deletion or the retention policy.
    void capturesRemoved(const QList<glintmere::SliceKey> &keys);
    // Captures whose picture lies elsewhere now (archived, or their segment encoded
    // again): their old location is gone, the row's slice() has the new one.
    void capturesMoved(const QList<glintmere::SliceKey> &keys);
};

} // namespace glintmere
