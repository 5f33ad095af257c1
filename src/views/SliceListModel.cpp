#include "views/SliceListModel.h"

#include "app/Console.h"
#include "views/CaptureStore.h"

#include <QDateTime>

#include <algorithm>

namespace glintmere {

namespace {

// Newest first: later timestamp, then larger id.
bool comesBefore(const SliceKey &a, const SliceKey &b)
{
    return a.timestamp != b.timestamp ? a.timestamp > b.timestamp : a.id > b.id;
}

} // namespace

SliceListModel::SliceListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void SliceListModel::setStore(CaptureStore *store)
{
    if (m_store == store)
        return;
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (m_store)
        connect(m_store, &CaptureStore::sliceSaved, this, &SliceListModel::insertSaved);
    reload();
    emit storeChanged();
}

void SliceListModel::setSearchText(const QString &text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    reload();
    emit searchTextChanged();
}

void SliceListModel::reload()
{
    // The first page is part of the reset, so that a view shows something before
    // it asks for more.
    beginResetModel();
    m_rows.clear();
    if (m_store) {
        m_rows = m_store->slicesPage(m_searchText, std::nullopt, pageSize);
        m_exhausted = m_rows.size() < pageSize;
    } else {
        m_exhausted = true;
    }
    endResetModel();
    emit countChanged();
}

int SliceListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SliceListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const SliceRow &row = m_rows.at(index.row());
    switch (role) {
    case SliceIdRole:
        return row.id;
    case TimestampRole:
        return QDateTime::fromSecsSinceEpoch(row.timestamp);
    case ImageUrlRole:
        return row.uri;
    default:
        return {};
    }
}

QHash<int, QByteArray> SliceListModel::roleNames() const
{
    return {{SliceIdRole, "sliceId"}, {TimestampRole, "timestamp"}, {ImageUrlRole, "imageUrl"}};
}

bool SliceListModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && !m_exhausted;
}

void SliceListModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    std::optional<SliceKey> after;
    if (!m_rows.isEmpty())
        after = m_rows.last().key();
    const QList<SliceRow> page = m_store->slicesPage(m_searchText, after, pageSize);
    m_exhausted = page.size() < pageSize;
    if (page.isEmpty())
        return;
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + page.size() - 1));
    m_rows.append(page);
    endInsertRows();
    emit countChanged();
}

void SliceListModel::insertSaved(const SliceRow &saved)
{
    const auto place = std::lower_bound(m_rows.cbegin(), m_rows.cend(), saved.key(),
                                        [](const SliceRow &row, const SliceKey &key) { return comesBefore(row.key(), key); });
    // Past the loaded rows it arrives with a later page.
    if (place == m_rows.cend() && !m_exhausted)
        return;
    if (place != m_rows.cend() && place->id == saved.id)
        return;
    if (!m_store->matches(saved, m_searchText))
        return;
    const int at = int(place - m_rows.cbegin());
    beginInsertRows({}, at, at);
    m_rows.insert(at, saved);
    endInsertRows();
    emit countChanged();
}

void SliceListModel::printTags(qint64 sliceId) const
{
    const QStringList texts = m_store ? m_store->tagTexts(sliceId) : QStringList();
    console::line(QStringLiteral("Tags are: ") + texts.join(QLatin1Char(' ')));
}

} // namespace glintmere
