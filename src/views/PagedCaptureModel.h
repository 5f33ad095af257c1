#pragma once

#include "store/StoreRows.h"
#include "views/CaptureStore.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QQmlParserStatus>

#include <functional>
#include <QtQml/qqmlregistration.h>

namespace glintmere {

// What the list and the gallery models share: rows that match a search text,
// newest first, read from a store page by page as the view scrolls, and the
// reaction to each capture the store saves. Declared in QML, the first page is
// read once both the store and the search text are set, not once for each.
class PagedCaptureModel : public QAbstractListModel, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ANONYMOUS
    Q_PROPERTY(glintmere::CaptureStore *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    CaptureStore *store() const { return m_store; }
    void setStore(CaptureStore *store);
    QString searchText() const { return m_searchText; }
    // Replaces the rows with the first page of the new search.
    void setSearchText(const QString &text);

    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    void classBegin() override;
    void componentComplete() override;

signals:
    void storeChanged();
    void searchTextChanged();
    void countChanged();

protected:
    PagedCaptureModel(int pageSize, QObject *parent);

    // Reads up to `limit` rows that follow the loaded ones (the first rows when none
    // are) and adds them with appendRows(); returns how many it read.
    virtual qsizetype readNextPage(int limit) = 0;
    virtual void clearRows() = 0;
    virtual void captureSaved(const SliceRow &row) = 0;
    virtual void capturesRemoved(const QList<SliceKey> &keys) = 0;

    bool isExhausted() const { return m_exhausted; }

    template <typename Row> void appendRows(QList<Row> &rows, const QList<Row> &page)
    {
        if (page.isEmpty())
            return;
        if (m_resetting) {
            rows.append(page);
            return;
        }
        beginInsertRows({}, int(rows.size()), int(rows.size() + page.size() - 1));
        rows.append(page);
        endInsertRows();
        emit countChanged();
    }

    template <typename Row> void insertRow(QList<Row> &rows, qsizetype at, const Row &row)
    {
        beginInsertRows({}, int(at), int(at));
        rows.insert(at, row);
        endInsertRows();
        emit countChanged();
    }

    template <typename Row> void removeRows(QList<Row> &rows, const std::function<bool(const Row &)> &gone)
    {
        // Runs of gone rows, from the end, so that earlier indexes stay valid.
        for (qsizetype last = rows.size() - 1; last >= 0; --last) {
            if (!gone(rows.at(last)))
                continue;
            qsizetype first = last;
            while (first > 0 && gone(rows.at(first - 1)))
                --first;
            beginRemoveRows({}, int(first), int(last));
            rows.remove(first, last - first + 1);
            endRemoveRows();
            last = first;
        }
        emit countChanged();
    }

private:
    void reload();

    const int m_pageSize;
    QPointer<CaptureStore> m_store;
    QString m_searchText;
    bool m_exhausted = true;
    bool m_resetting = false;
    // False while QML sets the properties of a new model.
    bool m_complete = true;
};

} // namespace glintmere
