#pragma once

#include <QLoggingCategory>

namespace glintmere {

// Diagnostics of the store; the fixed console lines go through console::line.
Q_DECLARE_LOGGING_CATEGORY(lcStore)

} // namespace glintmere
