#include "views/ViewMode.h"

namespace glintmere::ViewMode {

QString rawValue(Value mode)
{
    switch (mode) {
    case Compact:
        return QStringLiteral("compact");
    case Days:
        return QStringLiteral("days");
    case Seconds:
        break;
    }
    return QStringLiteral("seconds");
}

std::optional<Value> fromRawValue(const QString &raw)
{
    for (Value mode : allCases()) {
        if (rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

} // namespace glintmere::ViewMode
