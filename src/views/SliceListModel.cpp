#include "views/SliceListModel.h"

#include "core/Console.h"
#include "views/CapturePictures.h"
#include "views/CaptureStore.h"
#include "views/ViewsLog.h"

#include <QDateTime>
#include <QLocale>
#include <QSet>

#include <algorithm>

namespace glintmere {

namespace {

// Newest first: later timestamp, then larger id.
bool comesBefore(const SliceKey &a, const SliceKey &b)
{
    return a.timestamp != b.timestamp ? a.timestamp > b.timestamp : a.id > b.id;
}

QDate localDay(const SliceRow &row)
{
    return QDateTime::fromSecsSinceEpoch(row.timestamp).date();
}

} // namespace

SliceListModel::SliceListModel(QObject *parent)
    : PagedCaptureModel(pageSize, parent)
{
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
        return pictureUrl(row.uri);
    case DayTitleRole:
        return QLocale().toString(localDay(row), QLocale::LongFormat);
    case StartsDayRole:
        return index.row() == 0 || localDay(m_rows.at(index.row() - 1)) != localDay(row);
    default:
        return {};
    }
}

QHash<int, QByteArray> SliceListModel::roleNames() const
{
    return {{SliceIdRole, "sliceId"}, {TimestampRole, "timestamp"}, {ImageUrlRole, "imageUrl"},
        {DayTitleRole, "dayTitle"}, {StartsDayRole, "startsDay"}};
}

std::optional<QString> SliceListModel::readPage(int limit, bool fromStart)
{
    std::optional<SliceKey> after;
    if (!fromStart && !m_rows.isEmpty())
        after = m_rows.last().key();
    const auto page = store()->slicesPage(searchText(), after, limit);
    if (!page)
        return page.error();
    if (fromStart)
        replaceRows(m_rows, page.value());
    else
        appendRows(m_rows, page.value());
    return std::nullopt;
}

void SliceListModel::captureSaved(const SliceRow &saved)
{
    const auto place = std::lower_bound(m_rows.cbegin(), m_rows.cend(), saved.key(),
        [](const SliceRow &row, const SliceKey &key) { return comesBefore(row.key(), key); });
    // Past the loaded rows it arrives with a later page.
    if (place == m_rows.cend() && !isExhausted())
        return;
    if (place != m_rows.cend() && place->id == saved.id)
        return;
    const auto matches = store()->matches(saved, searchText());
    if (!matches) {
        qCWarning(lcViews) << "a new capture is not shown: the store cannot tell whether it matches:"
                           << matches.error();
        return;
    }
    if (!matches.value())
        return;
    const qsizetype at = place - m_rows.cbegin();
    insertRow(m_rows, at, saved);
    // The row after it may no longer start its day.
    if (at + 1 < m_rows.size())
        emit dataChanged(index(int(at + 1)), index(int(at + 1)), {StartsDayRole});
}

qint64 SliceListModel::sliceIdAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).id : 0;
}

void SliceListModel::capturesRemoved(const QList<SliceKey> &keys)
{
    QSet<qint64> gone;
    for (const SliceKey &key : keys)
        gone.insert(key.id);
    const QList<int> followers
        = removeRows<SliceRow>(m_rows, [&](const SliceRow &row) { return gone.contains(row.id); });
    // A row that followed a deleted day's first capture may head the day now.
    for (const int row : followers)
        emit dataChanged(index(row), index(row), {StartsDayRole});
}

void SliceListModel::capturesMoved(const QList<SliceKey> &keys)
{
    relocateRows<SliceRow>(
        m_rows, keys, [](SliceRow &row) -> SliceRow & { return row; }, ImageUrlRole);
}

void SliceListModel::printTags(qint64 sliceId) const
{
    if (!store())
        return;
    const auto texts = store()->tagTexts(sliceId);
    if (!texts) {
        qCWarning(lcViews) << "reading the lines of capture" << sliceId << "failed:" << texts.error();
        return;
    }
    console::line(QStringLiteral("Tags are: ") + console::privateLines(texts.value(), QStringLiteral(" ")));
}

} // namespace glintmere
