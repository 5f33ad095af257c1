#pragma once

#include "views/SliceListModel.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace glintmere {

// The captures of a SliceListModel laid out as the rows of a grid, `columns` to a row,
// each day headed by a row of its own and starting a new row: what the compact list
// shows. Rows are filled from each day's newest capture; the list's paging goes
// through to the captures' model. Keyboard moves are answered here in captures'
// rows (of `captures`), so that the grid needs no arithmetic of its own.
class CaptureGridRows : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(glintmere::SliceListModel *captures READ captures WRITE setCaptures NOTIFY capturesChanged)
    Q_PROPERTY(int columns READ columns WRITE setColumns NOTIFY columnsChanged)

public:
    // `cells`: a list of the row's captures (sliceId, imageUrl, time as HH:mm:ss, appName,
    // windowTitle, capture: its row in `captures`); empty for a day's heading.
    enum Role { HeadingRole = Qt::UserRole + 1, DayTitleRole, CellsRole };
    Q_ENUM(Role)

    explicit CaptureGridRows(QObject *parent = nullptr);

    SliceListModel *captures() const { return m_captures; }
    void setCaptures(SliceListModel *captures);
    int columns() const { return m_columns; }
    void setColumns(int columns);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // The grid row that shows capture `capture` (a row of `captures`); -1 if none.
    Q_INVOKABLE int rowOfCapture(int capture) const;
    // The capture a key moves to from `capture`: `columnStep` cells along the row
    // order (left, right: across rows and days), or `rowStep` rows of the grid up or
    // down, to the same column or the last cell of a shorter row. Stays at the first
    // or last capture; -1 when there is none.
    Q_INVOKABLE int captureMovedFrom(int capture, int columnStep, int rowStep) const;
    // The first capture of grid row `row` (of the next row of captures after a
    // heading); -1 past them.
    Q_INVOKABLE int firstCaptureFrom(int row) const;
    // The view made (or reused) the delegate of `row`: at the last row the next page
    // is read, once the view's layout is done. A view asks for more itself only when it makes a new delegate, never
    // for one taken from its pool of reused ones.
    Q_INVOKABLE void rowShown(int row);
    // The row in `captures` of a capture id; -1 when it is not loaded.
    Q_INVOKABLE int captureOfId(qint64 sliceId) const;

signals:
    void capturesChanged();
    void columnsChanged();
    // Captures came in above the ones shown before (new ones at the top).
    void capturesArrivedAtTop(int count);

private:
    struct GridRow
    {
        bool heading = false;
        int first = 0; // the row in `captures` of its first capture (of the day's first, for a heading)
        int count = 0;
        bool operator==(const GridRow &) const = default;
    };

    // `rows` continued with the captures from `fromCapture` on.
    QList<GridRow> layOut(QList<GridRow> rows, int fromCapture) const;
    // Lays the rows out again after a change of the captures from row `firstChanged`
    // on, and tells the view the least that changed: the rows before it stay, those
    // after it are changed, and the rest inserted or removed at the end.
    void relayOut(int firstChanged);
    void reset();

    QPointer<SliceListModel> m_captures;
    int m_columns = 4;
    QList<GridRow> m_rows;
    bool m_changing = false;
};

} // namespace glintmere
