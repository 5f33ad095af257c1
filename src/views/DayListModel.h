#pragma once

#include "views/PagedCaptureModel.h"

namespace glintmere {

// The local calendar days that have captures matching a search text, newest day
// first, one row per day as the store groups them (day start, number of captures,
// newest capture, and the picture that stands for the day: a capture of the day's
// most common app, else the newest), read in pages as the gallery scrolls. Follows
// new captures.
class DayListModel : public PagedCaptureModel
{
    Q_OBJECT
    QML_ELEMENT

public:
    enum Role { DayStartRole = Qt::UserRole + 1, CaptureCountRole, ImageUrlRole, NewestSliceIdRole };
    Q_ENUM(Role)

    // Counting a day's matches for a one- or two-character search reads every
    // capture of the day, so pages stay small and the gallery asks for more as it
    // scrolls. (Qt's views ask for a second page as soon as the first is in: two
    // pages fill the first screen of a default window.)
    static constexpr int pageSize = 6;

    explicit DayListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::optional<QString> readPage(int limit, bool fromStart) override;
    void clearRows() override { m_rows.clear(); }
    void captureSaved(const SliceRow &row) override;
    void capturesRemoved(const QList<SliceKey> &keys) override;
    void capturesMoved(const QList<SliceKey> &keys) override;
    void capturesRestored(const QList<SliceKey> &keys) override;
    // Reads one day's row again: its count and newest capture, or the row it now has.
    void refreshDay(const QDate &day);

    QList<DayRow> m_rows;
};

} // namespace glintmere
