#pragma once

#include <QLoggingCategory>

namespace glintmere {

// Diagnostics of the views and their models; the fixed console lines go through
// console::line.
Q_DECLARE_LOGGING_CATEGORY(lcViews)

} // namespace glintmere
