#pragma once

#include "store/StoreRows.h"
#include "views/CaptureStore.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSet>

#include <QtQml/qqmlregistration.h>
#include <functional>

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

    // Reads up to `limit` rows: the first ones of the search, which replace the loaded
    // rows (replaceRows()), when `fromStart`, else those that follow the loaded ones
    // (appendRows()). On a failed read, the reason, and the rows are left as they were.
    virtual std::optional<QString> readPage(int limit, bool fromStart) = 0;
    virtual void clearRows() = 0;
    virtual void captureSaved(const SliceRow &row) = 0;
    virtual void capturesRemoved(const QList<SliceKey> &keys) = 0;
    virtual void capturesMoved(const QList<SliceKey> &keys) = 0;
    // Captures of a deletion taken back: each comes back at its place.
    virtual void capturesRestored(const QList<SliceKey> &keys) = 0;

    bool isExhausted() const { return m_exhausted; }

    // A short page is the last one: known before the views hear of the new rows, as
    // they may ask for more at once.
    template <typename Row> void replaceRows(QList<Row> &rows, const QList<Row> &page)
    {
        beginResetModel();
        rows = page;
        m_exhausted = page.size() < m_pageSize;
        endResetModel();
        emit countChanged();
    }

    template <typename Row> void appendRows(QList<Row> &rows, const QList<Row> &page)
    {
        m_exhausted = page.size() < m_pageSize;
        if (page.isEmpty())
            return;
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

    // Rows that all go at one place, in order.
    template <typename Row> void insertRun(QList<Row> &rows, qsizetype at, const QList<Row> &run)
    {
        if (run.isEmpty())
            return;
        beginInsertRows({}, int(at), int(at + run.size() - 1));
        rows.insert(at, run.size(), run.first());
        std::copy(run.cbegin(), run.cend(), rows.begin() + at);
        endInsertRows();
        emit countChanged();
    }

    // Returns where the rows that followed the removed runs now are, first to last:
    // rows whose neighbour above changed.
    template <typename Row> QList<int> removeRows(QList<Row> &rows, const std::function<bool(const Row &)> &gone)
    {
        QList<int> followers;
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
            // A later run's follower moves up by this run's length.
            for (int &follower : followers)
                follower -= int(last - first + 1);
            if (first < rows.size())
                followers.prepend(int(first));
            last = first;
        }
        emit countChanged();
        return followers;
    }

    // Rows whose capture's picture moved read its location again, and their picture
    // (`role`) is drawn from there. A capture gone meanwhile keeps its row until its
    // removal arrives.
    template <typename Row>
    void relocateRows(QList<Row> &rows, const QList<SliceKey> &keys, SliceRow &(*captureOf)(Row &), int role)
    {
        QSet<qint64> moved;
        for (const SliceKey &key : keys)
            moved.insert(key.id);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            SliceRow &capture = captureOf(rows[i]);
            if (!moved.contains(capture.id))
                continue;
            const auto fresh = m_store->slice(capture.id);
            if (!fresh || !fresh.value())
                continue;
            capture.uri = fresh.value()->uri;
            emit dataChanged(index(int(i)), index(int(i)), {role});
        }
    }

private:
    void reload();
    // Reads one page into the rows; a failed read leaves them, stops the paging until
    // the next reload (a view would otherwise ask again at once) and says why.
    void read(bool fromStart);

    const int m_pageSize;
    QPointer<CaptureStore> m_store;
    QString m_searchText;
    bool m_exhausted = true;
    // False while QML sets the properties of a new model.
    bool m_complete = true;
};

} // namespace glintmere
