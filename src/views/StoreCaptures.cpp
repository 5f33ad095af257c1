#include "views/StoreCaptures.h"

#include "store/CaptureIds.h"
#include "store/Database.h"
#include "store/Persistence.h"
#include "views/PendingDeletion.h"
#include "views/ViewsLog.h"

#include <QCoreApplication>

namespace glintmere {

StoreCaptures::StoreCaptures(PersistenceController &store, QObject *parent)
    : CaptureStore(parent)
    , m_store(store)
{
    connect(&m_store, &PersistenceController::sliceSaved, this, &CaptureStore::sliceSaved);
    const auto keysOf = [](const QList<qint64> &ids) {
        QList<SliceKey> keys;
        keys.reserve(ids.size());
        for (const qint64 id : ids)
            keys << SliceKey {captureids::secondOfId(id), id};
        return keys;
    };
    connect(&m_store, &PersistenceController::capturesRemoved, this,
        [this, keysOf](const QList<qint64> &ids) { emit capturesRemoved(keysOf(ids)); });
    connect(&m_store, &PersistenceController::capturesMoved, this,
        [this, keysOf](const QList<qint64> &ids) { emit capturesMoved(keysOf(ids)); });
    connect(&m_store, &PersistenceController::capturesRestored, this,
        [this, keysOf](const QList<qint64> &ids) { emit capturesRestored(keysOf(ids)); });
    connect(&m_store, &PersistenceController::deletionFailed, this,
        [this](quint64, const QString &reason) { emit deletionFailed(reason); });
    connect(&m_store, &PersistenceController::deletionHeld, this,
        [this](quint64 request, const Expected<HeldDeletion> &held) {
            if (const HeldAnswer done = m_heldAnswers.take(request))
                done(held);
        });
    connect(
        &m_store, &PersistenceController::deletionCounted, this, [this](quint64 request, const Expected<int> &count) {
            if (const CountAnswer done = m_countAnswers.take(request))
                done(count);
        });
    // A new app comes with a save; the last capture of one goes with a deletion.
    connect(&m_store, &PersistenceController::sliceSaved, this, [this](const SliceRow &row) {
        if (!row.window.appName().isEmpty() && !m_appNames.contains(row.window.appName(), Qt::CaseInsensitive))
            readAppNames();
    });
    connect(&m_store, &PersistenceController::capturesRemoved, this, &StoreCaptures::readAppNames);
    connect(&m_store, &PersistenceController::capturesRestored, this, &StoreCaptures::readAppNames);
    readAppNames();
    connect(&m_store, &PersistenceController::sliceSaved, this, [this](const SliceRow &row) {
        if (!m_monitorNumbers.contains(row.monitor))
            readMonitorNumbers();
    });
    connect(&m_store, &PersistenceController::capturesRemoved, this, &StoreCaptures::readMonitorNumbers);
    connect(&m_store, &PersistenceController::capturesRestored, this, &StoreCaptures::readMonitorNumbers);
    readMonitorNumbers();
}

void StoreCaptures::readMonitorNumbers()
{
    const auto numbers = m_store.reader().monitorNumbers();
    if (!numbers) {
        qCWarning(lcViews) << "reading the monitors of the record:" << numbers.error();
        return;
    }
    if (numbers.value() == m_monitorNumbers)
        return;
    m_monitorNumbers = numbers.value();
    emit monitorNumbersChanged();
}

void StoreCaptures::readAppNames()
{
    const auto names = m_store.reader().appNames();
    if (!names) {
        qCWarning(lcViews) << "reading the apps of the record:" << names.error();
        return;
    }
    if (names.value() == m_appNames)
        return;
    m_appNames = names.value();
    emit appNamesChanged();
}

StoreCaptures::~StoreCaptures()
{
    // A deletion asked for just before the window closed is carried out too, once the
    // store thread has held it.
    if (!m_heldAnswers.isEmpty()) {
        m_store.waitForStoreThread();
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    }
    deletion()->carryOut();
}

Expected<QList<SliceRow>> StoreCaptures::slicesPage(
    const QString &searchText, std::optional<SliceKey> after, int limit) const
{
    return m_store.reader().slicesPage(SearchQuery::fromTypedText(searchText), after, limit);
}

Expected<QList<DayRow>> StoreCaptures::daysPage(const QString &searchText, std::optional<QDate> before, int limit) const
{
    return m_store.reader().daysPage(SearchQuery::fromTypedText(searchText), before, limit);
}

Expected<QStringList> StoreCaptures::tagTexts(qint64 sliceId) const
{
    return m_store.reader().tagTexts(sliceId);
}

Expected<int> StoreCaptures::countToDelete(const DeletionScope &scope)
{
    return m_store.countToDelete(scope);
}

Expected<HeldDeletion> StoreCaptures::holdDeletion(const DeletionScope &scope)
{
    return m_store.holdDeletion(scope);
}

Expected<int> StoreCaptures::carryOutDeletion(quint64 handle)
{
    return m_store.carryOutDeletion(handle);
}

void StoreCaptures::carryOutDeletionLater(quint64 handle)
{
    m_store.carryOutDeletionLater(handle);
}

void StoreCaptures::restoreDeletion(quint64 handle)
{
    m_store.restoreDeletion(handle);
}

void StoreCaptures::holdDeletionLater(const DeletionScope &scope, HeldAnswer done)
{
    const quint64 request = m_store.newRequest();
    m_heldAnswers.insert(request, std::move(done));
    m_store.holdDeletionLater(request, scope);
}

void StoreCaptures::countToDeleteLater(const DeletionScope &scope, CountAnswer done)
{
    const quint64 request = m_store.newRequest();
    m_countAnswers.insert(request, std::move(done));
    m_store.countToDeleteLater(request, scope);
}

void StoreCaptures::restoreDeletionLater(quint64 handle)
{
    m_store.restoreDeletionLater(handle);
}

Expected<QList<TagLine>> StoreCaptures::tagLines(qint64 sliceId) const
{
    return m_store.reader().tagLines(sliceId);
}

Expected<QList<SliceKey>> StoreCaptures::sliceKeys(
    const QString &searchText, qint64 firstSecond, qint64 endSecond) const
{
    return m_store.reader().sliceKeys(SearchQuery::fromTypedText(searchText), firstSecond, endSecond);
}

Expected<std::optional<SliceRow>> StoreCaptures::nextInTime(const QString &searchText, SliceKey key) const
{
    return m_store.reader().nextInTime(SearchQuery::fromTypedText(searchText), key);
}

Expected<std::optional<SliceRow>> StoreCaptures::slice(qint64 id) const
{
    return m_store.reader().slice(id);
}

} // namespace glintmere
