#pragma once

#include "store/StoreRows.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace glintmere {

class CaptureStore;

// The local calendar days that have captures matching a search text, newest day
// first, one row per day as the store groups them (day start, number of captures,
// newest capture), read in pages as the gallery scrolls. Follows new captures.
class DayListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_MOC_INCLUDE("views/CaptureStore.h")
    QML_ELEMENT
    Q_PROPERTY(glintmere::CaptureStore *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role { DayStartRole = Qt::UserRole + 1, CaptureCountRole, ImageUrlRole, NewestSliceIdRole };
    Q_ENUM(Role)

    static constexpr int pageSize = 60;

    explicit DayListModel(QObject *parent = nullptr);

    CaptureStore *store() const { return m_store; }
    void setStore(CaptureStore *store);
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

signals:
    void storeChanged();
    void searchTextChanged();
    void countChanged();

private:
    void reload();
    void refreshDayOf(const SliceRow &saved);

    QPointer<CaptureStore> m_store;
    QString m_searchText;
    QList<DayRow> m_rows;
    bool m_exhausted = true;
};

} // namespace glintmere
