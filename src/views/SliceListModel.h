#pragma once

#include "views/PagedCaptureModel.h"

namespace glintmere {

// The captures matching a search text, newest first, read from the store in keyset
// pages as the list scrolls, never all at once. A capture saved while the model
// lives comes in at its place (the top, for a new one) when it matches.
class SliceListModel : public PagedCaptureModel
{
    Q_OBJECT
    QML_ELEMENT

public:
    // `dayTitle` names the capture's local day; `startsDay` holds for the first row of
    // each day (its newest capture), which the list heads with the day.
    // `appName` and `windowTitle` (the window in front, escaped for showing) are empty
    // where unknown.
    enum Role {
        SliceIdRole = Qt::UserRole + 1,
        TimestampRole,
        ImageUrlRole,
        DayTitleRole,
        StartsDayRole,
        AppNameRole,
        WindowTitleRole,
        MonitorRole
    };
    Q_ENUM(Role)

    static constexpr int pageSize = 50;

    explicit SliceListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Prints the "Tags are: " line of one capture; its row calls this each time
    // it is built.
    Q_INVOKABLE void printTags(qint64 sliceId) const;
    // The capture id of a loaded row; 0 past them.
    Q_INVOKABLE qint64 sliceIdAt(int row) const;

private:
    std::optional<QString> readPage(int limit, bool fromStart) override;
    void clearRows() override { m_rows.clear(); }
    void captureSaved(const SliceRow &row) override;
    void capturesRemoved(const QList<SliceKey> &keys) override;
    void capturesMoved(const QList<SliceKey> &keys) override;
    void capturesRestored(const QList<SliceKey> &keys) override;

    QList<SliceRow> m_rows;
};

} // namespace glintmere
