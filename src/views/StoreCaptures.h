#pragma once

#include "views/CaptureStore.h"

namespace glintmere {

class PersistenceController;

// The views' reading of the process's store, on the main thread.
class StoreCaptures : public CaptureStore
{
    Q_OBJECT

public:
    explicit StoreCaptures(PersistenceController &store, QObject *parent = nullptr);

    Expected<QList<SliceRow>> slicesPage(const QString &searchText, std::optional<SliceKey> after, int limit) const override;
    Expected<QList<DayRow>> daysPage(const QString &searchText, std::optional<QDate> before, int limit) const override;
    Expected<QStringList> tagTexts(qint64 sliceId) const override;

private:
    PersistenceController &m_store;
};

} // namespace glintmere
