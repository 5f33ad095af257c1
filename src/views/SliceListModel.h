#pragma once

#include "store/StoreRows.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace glintmere {

class CaptureStore;

// The captures matching a search text, newest first, read from the store in keyset
// pages as the list scrolls, never all at once. A capture saved while the model
// lives comes in at its place (the top, for a new one) when it matches.
class SliceListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_MOC_INCLUDE("views/CaptureStore.h")
    QML_ELEMENT
    Q_PROPERTY(glintmere::CaptureStore *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role { SliceIdRole = Qt::UserRole + 1, TimestampRole, ImageUrlRole };
    Q_ENUM(Role)

    static constexpr int pageSize = 50;

    explicit SliceListModel(QObject *parent = nullptr);

    CaptureStore *store() const { return m_store; }
    void setStore(CaptureStore *store);
    QString searchText() const { return m_searchText; }
    // Replaces the rows with the first page of the new search.
    void setSearchText(const QString &text);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // Prints the "Tags are: " line of one capture; its row calls this each time
    // it is built.
    Q_INVOKABLE void printTags(qint64 sliceId) const;

signals:
    void storeChanged();
    void searchTextChanged();
    void countChanged();

private:
    void reload();
    void insertSaved(const SliceRow &row);

    QPointer<CaptureStore> m_store;
    QString m_searchText;
    QList<SliceRow> m_rows;
    bool m_exhausted = true;
};

} // namespace glintmere
