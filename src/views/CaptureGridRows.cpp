#include "views/CaptureGridRows.h"

#include <QDateTime>
#include <QScopedValueRollback>
#include <QVariantMap>

#include <algorithm>

namespace glintmere {

CaptureGridRows::CaptureGridRows(QObject *parent)
    : QAbstractListModel(parent)
{
}

void CaptureGridRows::setCaptures(SliceListModel *captures)
{
    if (m_captures == captures)
        return;
    if (m_captures)
        disconnect(m_captures, nullptr, this, nullptr);
    m_captures = captures;
    if (captures) {
        connect(captures, &QAbstractItemModel::modelReset, this, &CaptureGridRows::reset);
        connect(captures, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
            relayOut(first);
            if (first == 0 && m_captures->rowCount() > last + 1)
                emit capturesArrivedAtTop(last - first + 1);
        });
        connect(captures, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int first, int) { relayOut(first); });
        connect(captures, &QAbstractItemModel::rowsMoved, this, [this] { relayOut(0); });
        // A picture's new place, or a capture that heads its day now (its neighbour gone).
        connect(captures, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft) { relayOut(topLeft.row()); });
    }
    reset();
    emit capturesChanged();
}

void CaptureGridRows::setColumns(int columns)
{
    columns = qMax(1, columns);
    if (m_columns == columns)
        return;
    m_columns = columns;
    reset();
    emit columnsChanged();
}

int CaptureGridRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant CaptureGridRows::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) || !m_captures)
        return {};
    const GridRow &row = m_rows.at(index.row());
    switch (role) {
    case HeadingRole:
        return row.heading;
    case DayTitleRole:
        return m_captures->data(m_captures->index(row.first), SliceListModel::DayTitleRole);
    case CellsRole: {
        QVariantList cells;
        if (row.heading)
            return cells;
        for (int capture = row.first; capture < row.first + row.count; ++capture) {
            const QModelIndex at = m_captures->index(capture);
            cells << QVariantMap {{QStringLiteral("capture"), capture},
                {QStringLiteral("sliceId"), at.data(SliceListModel::SliceIdRole)},
                {QStringLiteral("imageUrl"), at.data(SliceListModel::ImageUrlRole)},
                {QStringLiteral("time"),
                    at.data(SliceListModel::TimestampRole).toDateTime().toString(QStringLiteral("HH:mm:ss"))},
                {QStringLiteral("appName"), at.data(SliceListModel::AppNameRole)},
                {QStringLiteral("windowTitle"), at.data(SliceListModel::WindowTitleRole)}};
        }
        return cells;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> CaptureGridRows::roleNames() const
{
    return {{HeadingRole, "heading"}, {DayTitleRole, "dayTitle"}, {CellsRole, "cells"}};
}

bool CaptureGridRows::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_captures && m_captures->canFetchMore({});
}

void CaptureGridRows::fetchMore(const QModelIndex &parent)
{
    // Asked for by someone told of a change still being made (a view or a model
    // tester at the reset's end): the page would change the rows inside that change,
    // so it is read once that change is over.
    if (m_changing) {
        QMetaObject::invokeMethod(
            this, [this] { fetchMore({}); }, Qt::QueuedConnection);
        return;
    }
    if (canFetchMore(parent))
        m_captures->fetchMore({});
}

QList<CaptureGridRows::GridRow> CaptureGridRows::layOut(QList<GridRow> rows, int fromCapture) const
{
    if (!m_captures)
        return {};
    // Where a capture's day starts is the costly part (two local times each): only
    // the captures from `fromCapture` on are read.
    const int captures = m_captures->rowCount();
    for (int capture = fromCapture; capture < captures; ++capture) {
        const bool startsDay = m_captures->index(capture).data(SliceListModel::StartsDayRole).toBool();
        if (startsDay)
            rows << GridRow {true, capture, 0};
        if (startsDay || rows.isEmpty() || rows.last().heading || rows.last().count == m_columns)
            rows << GridRow {false, capture, 0};
        ++rows.last().count;
    }
    return rows;
}

void CaptureGridRows::relayOut(int firstChanged)
{
    const QScopedValueRollback changing(m_changing, true);
    // The rows before the one that holds the capture before the change stay as they
    // are (a page read at the end lays out only itself and the row it completes).
    int kept = firstChanged > 0 ? qMax(0, rowOfCapture(firstChanged - 1)) : 0;
    // A day's first row is laid out again with its heading.
    if (kept > 0 && m_rows.at(kept - 1).heading)
        --kept;
    const QList<GridRow> rows = kept > 0 ? layOut(m_rows.mid(0, kept), m_rows.at(kept).first) : layOut({}, 0);
    // Rows before the first changed capture show what they showed; from there on,
    // rows of the same places show other captures.
    qsizetype same = 0;
    while (same < rows.size() && same < m_rows.size() && rows.at(same) == m_rows.at(same)
        && rows.at(same).first + qMax(1, rows.at(same).count) <= firstChanged)
        ++same;
    const qsizetype common = qMin(rows.size(), m_rows.size());
    if (rows.size() < m_rows.size()) {
        beginRemoveRows({}, int(rows.size()), int(m_rows.size() - 1));
        m_rows.resize(rows.size());
        endRemoveRows();
    }
    // Rows kept in place but showing other captures.
    for (qsizetype i = same; i < common; ++i)
        m_rows[i] = rows.at(i);
    if (same < common)
        emit dataChanged(index(int(same)), index(int(common - 1)));
    if (rows.size() > m_rows.size()) {
        beginInsertRows({}, int(m_rows.size()), int(rows.size() - 1));
        m_rows = rows;
        endInsertRows();
    }
}

void CaptureGridRows::reset()
{
    const QScopedValueRollback changing(m_changing, true);
    beginResetModel();
    m_rows = layOut({}, 0);
    endResetModel();
}

int CaptureGridRows::rowOfCapture(int capture) const
{
    // Rows are in capture order, a day's heading before its first row: the last row of
    // captures starting at or before it.
    const auto order = [](const GridRow &row) { return qint64(row.first) * 2 + (row.heading ? 0 : 1); };
    const auto after = std::upper_bound(m_rows.cbegin(), m_rows.cend(), qint64(capture) * 2 + 1,
        [&](qint64 wanted, const GridRow &row) { return wanted < order(row); });
    if (after == m_rows.cbegin())
        return -1;
    const GridRow &row = *(after - 1);
    if (row.heading || capture >= row.first + row.count)
        return -1;
    return int(after - 1 - m_rows.cbegin());
}

int CaptureGridRows::captureMovedFrom(int capture, int columnStep, int rowStep) const
{
    if (!m_captures || m_captures->rowCount() == 0)
        return -1;
    const int last = m_captures->rowCount() - 1;
    capture = qBound(0, capture, last);
    if (columnStep != 0)
        return qBound(0, capture + columnStep, last);
    const int from = rowOfCapture(capture);
    if (from < 0 || rowStep == 0)
        return capture;
    const int column = capture - m_rows.at(from).first;
    const int step = rowStep > 0 ? 1 : -1;
    int row = from;
    for (int remaining = qAbs(rowStep); remaining > 0;) {
        const int next = row + step;
        if (next < 0 || next >= m_rows.size())
            break;
        row = next;
        if (!m_rows.at(row).heading)
            --remaining;
    }
    if (m_rows.at(row).heading)
        return capture;
    const GridRow &target = m_rows.at(row);
    return target.first + qMin(column, target.count - 1);
}

int CaptureGridRows::firstCaptureFrom(int row) const
{
    for (; row >= 0 && row < m_rows.size(); ++row) {
        if (!m_rows.at(row).heading)
            return m_rows.at(row).first;
    }
    return -1;
}

void CaptureGridRows::rowShown(int row)
{
    // Read after the view has laid out the rows it is making, not inside that: the
    // page's rows would be laid out in the same frame as the delegates made for it.
    if (row == m_rows.size() - 1)
        QMetaObject::invokeMethod(
            this, [this] { fetchMore({}); }, Qt::QueuedConnection);
}

int CaptureGridRows::captureOfId(qint64 sliceId) const
{
    if (!m_captures)
        return -1;
    for (int capture = 0; capture < m_captures->rowCount(); ++capture) {
        if (m_captures->sliceIdAt(capture) == sliceId)
            return capture;
    }
    return -1;
}

} // namespace glintmere
