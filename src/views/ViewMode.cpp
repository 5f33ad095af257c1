#include "views/ViewMode.h"

namespace glintmere::ViewMode {

QString rawValue(Value mode)
{
    return mode == Days ? QStringLiteral("days") : QStringLiteral("seconds");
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
