#include "core/Expected.h"

#include <QList>
#include <QtTest>

#include <memory>

using namespace glintmere;

// An error text must never become a success by implicit conversion.
static_assert(!std::is_convertible_v<QString, Expected<QString>>);
static_assert(std::is_constructible_v<Expected<QString>, QString>);
static_assert(std::is_convertible_v<int, Expected<int>>);
// A temporary result gives its value by value: `for (row : read().value())` walks a
// list that lives as long as the loop.
static_assert(std::is_same_v<decltype(std::declval<Expected<QList<int>>>().value()), QList<int>>);
static_assert(std::is_same_v<decltype(std::declval<Expected<QList<int>> &>().value()), QList<int> &>);

class TestExpected : public QObject
{
    Q_OBJECT

private slots:
    void successAndFailureStayApart()
    {
        const Expected<QString> value(QStringLiteral("disk full"));
        QVERIFY(value.ok());
        QCOMPARE(value.value(), QStringLiteral("disk full"));

        const auto failure = Expected<QString>::failure(QStringLiteral("disk full"));
        QVERIFY(!failure.ok());
        QCOMPARE(failure.error(), QStringLiteral("disk full"));

        const auto moved = Expected<std::unique_ptr<int>>::failure(QStringLiteral("no"));
        QVERIFY(!moved);
    }
};

QTEST_GUILESS_MAIN(TestExpected)
#include "tst_expected.moc"
