#include "FakeCaptureStore.h"
#include "TestEnvironment.h"
#include "views/CaptureGridRows.h"
#include "views/SliceListModel.h"

#include <QAbstractItemModelTester>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

using glintmere::CaptureGridRows;
using glintmere::SliceListModel;

namespace {

// The grid as text: "D" for a day's heading, else its captures' rows in the list
// ("0,1,2"), one entry per grid row.
QStringList layoutOf(const CaptureGridRows &grid)
{
    QStringList rows;
    for (int row = 0; row < grid.rowCount(); ++row) {
        const QModelIndex at = grid.index(row);
        if (at.data(CaptureGridRows::HeadingRole).toBool()) {
            rows << QStringLiteral("D");
            continue;
        }
        QStringList cells;
        for (const QVariant &cell : at.data(CaptureGridRows::CellsRole).toList())
            cells << QString::number(cell.toMap().value(QStringLiteral("capture")).toInt());
        rows << cells.join(QLatin1Char(','));
    }
    return rows;
}

QDateTime on(int day, int minute)
{
    return QDateTime(QDate(2024, 3, 4).addDays(day), QTime(10, 0).addSecs(minute * 60));
}

} // namespace

class TestCaptureGrid : public QObject
{
    Q_OBJECT

private slots:
    // Five captures today and two yesterday, three to a row: each day headed and
    // starting a row of its own, rows filled from the newest.
    void laysDaysOutInRowsOfTheColumns()
    {
        FakeCaptureStore store;
        for (int minute = 0; minute < 2; ++minute)
            store.addQuietly(on(0, minute));
        for (int minute = 0; minute < 5; ++minute)
            store.addQuietly(on(1, minute));
        SliceListModel captures;
        captures.setStore(&store);
        CaptureGridRows grid;
        QAbstractItemModelTester tester(&grid, QAbstractItemModelTester::FailureReportingMode::QtTest);
        grid.setColumns(3);
        grid.setCaptures(&captures);
        QCOMPARE(layoutOf(grid), (QStringList {"D", "0,1,2", "3,4", "D", "5,6"}));
        QCOMPARE(
            grid.index(0).data(CaptureGridRows::DayTitleRole), captures.index(0).data(SliceListModel::DayTitleRole));
        QCOMPARE(
            grid.index(3).data(CaptureGridRows::DayTitleRole), captures.index(5).data(SliceListModel::DayTitleRole));

        grid.setColumns(2);
        QCOMPARE(layoutOf(grid), (QStringList {"D", "0,1", "2,3", "4", "D", "5,6"}));

        // A new capture at the top moves each of its day's captures on by one cell;
        // the grid tells the view and says how many came in above.
        QSignalSpy arrived(&grid, &CaptureGridRows::capturesArrivedAtTop);
        QSignalSpy changed(&grid, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&grid, &QAbstractItemModel::rowsInserted);
        store.add(on(1, 10));
        QCOMPARE(layoutOf(grid), (QStringList {"D", "0,1", "2,3", "4,5", "D", "6,7"}));
        // Every row whose cells now hold other captures is told.
        QSet<int> told;
        for (const QList<QVariant> &signal : changed) {
            for (int row = signal.at(0).toModelIndex().row(); row <= signal.at(1).toModelIndex().row(); ++row)
                told.insert(row);
        }
        QVERIFY(told.contains(QSet<int> {1, 2, 3, 4, 5}));
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(arrived.count(), 1);
        QCOMPARE(arrived.first().at(0).toInt(), 1);
        // A capture of a new day heads a row of its own.
        store.add(on(2, 0));
        QCOMPARE(layoutOf(grid), (QStringList {"D", "0", "D", "1,2", "3,4", "5,6", "D", "7,8"}));

        // Deleting the first of a day (and a whole day) closes the gaps.
        QVERIFY(store.deleteCapture(captures.sliceIdAt(1)));
        QCOMPARE(layoutOf(grid), (QStringList {"D", "0", "D", "1,2", "3,4", "5", "D", "6,7"}));
        QVERIFY(store.deleteCapture(captures.sliceIdAt(0)));
        QCOMPARE(layoutOf(grid), (QStringList {"D", "0,1", "2,3", "4", "D", "5,6"}));
    }

    // The keys' moves over the layout "D", "0,1,2", "3,4", "D", "5,6".
    void keysMoveAcrossRowsAndDays_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("columnStep");
        QTest::addColumn<int>("rowStep");
        QTest::addColumn<int>("to");
        QTest::newRow("right along a row") << 0 << 1 << 0 << 1;
        QTest::newRow("right to the next row") << 2 << 1 << 0 << 3;
        QTest::newRow("right into the next day") << 4 << 1 << 0 << 5;
        QTest::newRow("right at the last capture stays") << 6 << 1 << 0 << 6;
        QTest::newRow("left at the first capture stays") << 0 << -1 << 0 << 0;
        QTest::newRow("down keeps the column") << 1 << 0 << 1 << 4;
        QTest::newRow("down to a shorter row's last cell") << 2 << 0 << 1 << 4;
        QTest::newRow("down over a day's heading") << 3 << 0 << 1 << 5;
        QTest::newRow("up over a day's heading") << 6 << 0 << -1 << 4;
        QTest::newRow("up at the top row stays") << 1 << 0 << -1 << 1;
        QTest::newRow("down at the bottom row stays") << 5 << 0 << 1 << 5;
    }
    void keysMoveAcrossRowsAndDays()
    {
        QFETCH(int, from);
        QFETCH(int, columnStep);
        QFETCH(int, rowStep);
        QFETCH(int, to);
        FakeCaptureStore store;
        for (int minute = 0; minute < 2; ++minute)
            store.addQuietly(on(0, minute));
        for (int minute = 0; minute < 5; ++minute)
            store.addQuietly(on(1, minute));
        SliceListModel captures;
        captures.setStore(&store);
        CaptureGridRows grid;
        grid.setColumns(3);
        grid.setCaptures(&captures);
        QCOMPARE(grid.captureMovedFrom(from, columnStep, rowStep), to);
        QCOMPARE(grid.rowOfCapture(to), to <= 2 ? 1 : to <= 4 ? 2 : 4);
        QCOMPARE(grid.captureOfId(captures.sliceIdAt(to)), to);
    }

    // Scrolling reads the captures' next pages through the grid.
    void pagesThroughTheCaptures()
    {
        FakeCaptureStore store;
        const int total = SliceListModel::pageSize * 2 + 7;
        for (int i = 0; i < total; ++i)
            store.addQuietly(on(0, i));
        SliceListModel captures;
        captures.setStore(&store);
        CaptureGridRows grid;
        QAbstractItemModelTester tester(&grid, QAbstractItemModelTester::FailureReportingMode::QtTest);
        grid.setColumns(4);
        grid.setCaptures(&captures);
        while (grid.canFetchMore({}))
            grid.fetchMore({});
        QCOMPARE(captures.rowCount(), total);
        QCOMPARE(grid.rowCount(), 1 + (total + 3) / 4);
        QCOMPARE(layoutOf(grid).last(), QStringLiteral("104,105,106"));
    }
};

QTEST_GUILESS_MAIN(TestCaptureGrid)
#include "tst_capturegrid.moc"
