#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace glintmere {

// The ways of browsing the record: one capture per row at the list's width, a grid of
// small pictures (many captures in sight at once), or one entry per day.
namespace ViewMode {
Q_NAMESPACE
QML_ELEMENT

// QML needs enumerators with a capital letter; the raw values are lower case.
enum Value { Seconds, Compact, Days };
Q_ENUM_NS(Value)

inline QList<Value> allCases()
{
    return {Seconds, Compact, Days};
}
QString rawValue(Value mode);
std::optional<Value> fromRawValue(const QString &raw);
// Whether the mode lists single captures (the full rows or the grid).
inline bool listsCaptures(Value mode)
{
    return mode != Days;
}

} // namespace ViewMode

} // namespace glintmere
