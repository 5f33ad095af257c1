#include "views/SliceListModel.h"

#include "core/PrintableText.h"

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
    case AppNameRole:
        return printableText(row.window.appName());
    case MonitorRole:
        return row.monitor;
    case WindowTitleRole:
        return printableText(row.window.title);
    default:
        return {};
    }
}

QHash<int, QByteArray> SliceListModel::roleNames() const
{
    return {{SliceIdRole, "sliceId"}, {TimestampRole, "timestamp"}, {ImageUrlRole, "imageUrl"},
        {DayTitleRole, "dayTitle"}, {StartsDayRole, "startsDay"}, {AppNameRole, "appName"},
        {WindowTitleRole, "windowTitle"}, {MonitorRole, "monitor"}};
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

void SliceListModel::capturesRestored(const QList<SliceKey> &keys)
{
    // Those among the loaded rows or above them come back now; older ones come with
    // the later pages.
    QSet<qint64> loaded;
    for (const SliceRow &row : std::as_const(m_rows))
        loaded.insert(row.id);
    QSet<qint64> restored;
    std::optional<SliceKey> newest;
    std::optional<SliceKey> oldest;
    for (const SliceKey &key : keys) {
        if (loaded.contains(key.id))
            continue;
        if (!isExhausted() && (m_rows.isEmpty() || !comesBefore(key, m_rows.last().key())))
            continue;
        restored.insert(key.id);
        if (!newest || comesBefore(key, *newest))
            newest = key;
        if (!oldest || comesBefore(*oldest, key))
            oldest = key;
    }
    if (restored.isEmpty())
        return;

    // The matching ones, read newest first from the newest restored capture down.
    constexpr int readPage = 500;
    QList<SliceRow> found;
    std::optional<SliceKey> after = SliceKey {newest->timestamp, newest->id + 1};
    for (bool done = false; !done;) {
        const auto page = store()->slicesPage(searchText(), after, readPage);
        if (!page) {
            qCWarning(lcViews) << "captures taken back are not shown: reading them failed:" << page.error();
            return;
        }
        for (const SliceRow &row : page.value()) {
            if (comesBefore(*oldest, row.key())) {
                done = true;
                break;
            }
            if (restored.contains(row.id))
                found << row;
        }
        done = done || page->size() < readPage;
        if (!done)
            after = page->last().key();
    }

    // Each run of them that goes at one place is inserted at once.
    for (qsizetype first = 0; first < found.size();) {
        const auto place = std::lower_bound(m_rows.cbegin(), m_rows.cend(), found.at(first).key(),
            [](const SliceRow &row, const SliceKey &key) { return comesBefore(row.key(), key); });
        const qsizetype at = place - m_rows.cbegin();
        qsizetype end = first + 1;
        while (end < found.size() && (place == m_rows.cend() || comesBefore(found.at(end).key(), place->key())))
            ++end;
        insertRun(m_rows, at, found.mid(first, end - first));
        // The row after the run may no longer start its day.
        const qsizetype next = at + (end - first);
        if (next < m_rows.size())
            emit dataChanged(index(int(next)), index(int(next)), {StartsDayRole});
        first = end;
    }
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
