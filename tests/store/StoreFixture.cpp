#include "StoreFixture.h"

#include <QTest>

std::unique_ptr<glintmere::Database> StoreFixture::open() const
{
    auto database = glintmere::Database::open(path());
    if (!database) {
        QTest::qFail(qPrintable(database.error()), __FILE__, __LINE__);
        return nullptr;
    }
    return std::move(database.value());
}

glintmere::CaptureRecord StoreFixture::capture(qint64 second, const QStringList &tags, int place)
{
    return {QUrl::fromLocalFile(QStringLiteral("/captures/%1_%2.jpg").arg(second).arg(place + 1)), second, tags};
}

qint64 StoreFixture::localSecond(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second)).toSecsSinceEpoch();
}
