#pragma once

#include "views/CaptureStore.h"

#include <QHash>

namespace glintmere {

class PersistenceController;

// The views' reading of the process's store, on the main thread: through the store's
// reader(), and deletions carried out on the store's thread while the window goes on.
class StoreCaptures : public CaptureStore
{
    Q_OBJECT

public:
    explicit StoreCaptures(PersistenceController &store, QObject *parent = nullptr);
    // A deletion still waiting for its undo is carried out.
    ~StoreCaptures() override;

    Expected<QList<SliceRow>> slicesPage(
        const QString &searchText, std::optional<SliceKey> after, int limit) const override;
    Expected<QList<DayRow>> daysPage(const QString &searchText, std::optional<QDate> before, int limit) const override;
    Expected<QStringList> tagTexts(qint64 sliceId) const override;
    Expected<int> countToDelete(const DeletionScope &scope) override;
    Expected<HeldDeletion> holdDeletion(const DeletionScope &scope) override;
    Expected<int> carryOutDeletion(quint64 handle) override;
    void carryOutDeletionLater(quint64 handle) override;
    void restoreDeletion(quint64 handle) override;
    void holdDeletionLater(const DeletionScope &scope, HeldAnswer done) override;
    void countToDeleteLater(const DeletionScope &scope, CountAnswer done) override;
    void restoreDeletionLater(quint64 handle) override;
    Expected<QList<TagLine>> tagLines(qint64 sliceId) const override;
    Expected<QList<SliceKey>> sliceKeys(const QString &searchText, qint64 firstSecond, qint64 endSecond) const override;
    Expected<std::optional<SliceRow>> nextInTime(const QString &searchText, SliceKey key) const override;
    Expected<std::optional<SliceRow>> slice(qint64 id) const override;
    QStringList appNames() const override { return m_appNames; }
    QList<int> monitorNumbers() const override { return m_monitorNumbers; }

private:
    // Reads the apps again; says so when they changed.
    void readAppNames();
    // The same for the monitors.
    void readMonitorNumbers();

    PersistenceController &m_store;
    QStringList m_appNames;
    QList<int> m_monitorNumbers;
    // Answers the store thread has yet to give, by request.
    QHash<quint64, HeldAnswer> m_heldAnswers;
    QHash<quint64, CountAnswer> m_countAnswers;
};

} // namespace glintmere
