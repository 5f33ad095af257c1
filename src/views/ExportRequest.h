#pragma once

#include <QDateTime>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace glintmere {

// The gallery's request for the timelapse of one day.
class ExportRequest : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Prints "Requested Export" and posts "Export Requested" with `dayStart`, the
    // first moment of the day, and the `monitor` whose captures make the movie (see
    // DayExportRequest), on the main thread.
    Q_INVOKABLE void requestDay(const QDateTime &dayStart, int monitor = 1);
};

} // namespace glintmere
