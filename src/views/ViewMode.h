#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace glintmere {

// The two ways of browsing the record: one capture per row, or one entry per day.
namespace ViewMode {
Q_NAMESPACE
QML_ELEMENT

// QML needs enumerators with a capital letter; the raw values are lower case.
enum Value { Seconds, Days };
Q_ENUM_NS(Value)

inline QList<Value> allCases()
{
    return {Seconds, Days};
}
QString rawValue(Value mode);
std::optional<Value> fromRawValue(const QString &raw);

} // namespace ViewMode

} // namespace glintmere
