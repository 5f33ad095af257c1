#pragma once

#include "core/Expected.h"
#include "store/DeletionScope.h"
#include "store/StoreRows.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace glintmere {

class PendingDeletion;

// What the views read of the store: newest-first keyset pages of captures and of
// days, the captures of a stretch of time, a capture's recognised lines (with their
// boxes on its image where stored), and a signal for each capture saved. The
// application hands the views the one over the process's store; tests give them
// their own.
class CaptureStore : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("views/PendingDeletion.h")
    QML_ELEMENT
    QML_UNCREATABLE("The application provides the store")
    // The apps that have captures (the search's app picker), sorted; read again as
    // captures come and go.
    Q_PROPERTY(QStringList appNames READ appNames NOTIFY appNamesChanged)
    // The numbers of the monitors that have captures (the search's monitor picker,
    // shown where there are several), ascending; read again as captures come and go.
    Q_PROPERTY(QList<int> monitorNumbers READ monitorNumbers NOTIFY monitorNumbersChanged)
    // The monitor picker's entries: "All monitors", then "Monitor N" for each of
    // monitorNumbers, in its order.
    Q_PROPERTY(QStringList monitorChoices READ monitorChoices NOTIFY monitorNumbersChanged)
    // The user's deletions from the window and the tray, each with its time to undo.
    Q_PROPERTY(glintmere::PendingDeletion *deletion READ deletion CONSTANT)

public:
    explicit CaptureStore(QObject *parent = nullptr);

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

    PendingDeletion *deletion() const { return m_deletion; }
    // Deleting at the user's word, with a time to undo (see PendingDeletion): one
    // capture, every capture of the local calendar day that starts at `dayStart`, the
    // captures of the last `seconds`. False when nothing could be held for deletion.
    Q_INVOKABLE bool deleteCapture(qint64 sliceId);
    Q_INVOKABLE bool deleteDay(const QDateTime &dayStart);
    Q_INVOKABLE bool deleteRecent(int seconds);

    // A deletion in two steps (see PersistenceController::holdDeletion): its
    // captures hidden from every read and announced as removed, then deleted for good
    // or shown again (capturesRestored).
    virtual Expected<int> countToDelete(const DeletionScope &scope) = 0;
    virtual Expected<HeldDeletion> holdDeletion(const DeletionScope &scope) = 0;
    virtual Expected<int> carryOutDeletion(quint64 handle) = 0;
    // The same without waiting for it where the store works on a thread of its own; a
    // failure is told in deletionFailed(). At once by default.
    virtual void carryOutDeletionLater(quint64 handle);
    virtual void restoreDeletion(quint64 handle) = 0;
    // holdDeletion(), countToDelete() and restoreDeletion() for the window, which
    // never waits for the store: `done` hears the outcome on this object's thread once
    // the store has it, here before these return (the default).
    using HeldAnswer = std::function<void(const Expected<HeldDeletion> &)>;
    using CountAnswer = std::function<void(const Expected<int> &)>;
    virtual void holdDeletionLater(const DeletionScope &scope, HeldAnswer done);
    virtual void countToDeleteLater(const DeletionScope &scope, CountAnswer done);
    virtual void restoreDeletionLater(quint64 handle);

    // Whether the saved capture `row` matches `searchText`: the one-row page that
    // starts just before it in newest-first order is that capture or not.
    Expected<bool> matches(const SliceRow &row, const QString &searchText) const;

    virtual QStringList appNames() const { return {}; }
    virtual QList<int> monitorNumbers() const { return {}; }
    QStringList monitorChoices() const;

signals:
    void appNamesChanged();
    void monitorNumbersChanged();
    void sliceSaved(const glintmere::SliceRow &row);
    // Captures that are gone, by whatever means: the user's deletion (also while it
    // can still be taken back) or the retention policy.
    void capturesRemoved(const QList<glintmere::SliceKey> &keys);
    // Captures of a deletion taken back: they are there again.
    void capturesRestored(const QList<glintmere::SliceKey> &keys);
    // A deletion carried out later could not be: nothing went, and its captures are
    // back (capturesRestored).
    void deletionFailed(const QString &reason);
    // Captures whose picture lies elsewhere now (archived, or their segment encoded
    // again): their old location is gone, the row's slice() has the new one.
    void capturesMoved(const QList<glintmere::SliceKey> &keys);

private:
    PendingDeletion *m_deletion;
};

} // namespace glintmere
